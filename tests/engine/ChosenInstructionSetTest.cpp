// The instruction set that the tests and the benchmark take from the
// environment: it may narrow the engine's choice, never widen it past what
// the processor runs (the engine could not be created), and a value that
// names no set changes nothing.

#include "bench/ChosenInstructionSet.h"
#include "engine/EngineTestSupport.h"

#include <gtest/gtest.h>

using namespace tovalin;

TEST (ChosenInstructionSet, NarrowsTheWidestSetButNeverWidensIt)
{
    using IS = InstructionSet;

    struct Case
    {
        const char* name;
        IS best, expected;
    };

    const Case cases[] = {
        { nullptr, IS::avx2, IS::avx2 },       { "sse2", IS::avx2, IS::sse2 },
        { "portable", IS::avx2, IS::portable }, { "avx2", IS::avx2, IS::avx2 },
        { "avx2", IS::sse2, IS::sse2 },         { "sse2", IS::portable, IS::portable },
        { "avx2", IS::portable, IS::portable }, { "AVX2 ", IS::sse2, IS::sse2 },
        { "", IS::avx2, IS::avx2 },             { "scalar", IS::sse2, IS::sse2 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bench::cappedInstructionSet (c.name, c.best), c.expected)
            << (c.name != nullptr ? c.name : "(unset)") << " with " << instructionSetName (c.best) << " available";
}
