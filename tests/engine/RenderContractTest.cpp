// The engine's sound as a contract (see RenderContract.h). The same
// expectations hold for every instruction set's lanes and for the build with
// QUILLMERE_FORCE_SCALAR, which compiles the portable lanes alone (and runs
// this file too), so they can never drift apart. The whole instrument's
// renders are checked the same way by the bench.digest test.

#include "engine/InstructionSetTests.h"
#include "engine/RenderContract.h"

#include <gtest/gtest.h>

#include <string>

using namespace tovalin;
using namespace tovalin::test;

namespace
{
const char* const refreshHint = "when the change of sound is intended, run scripts/refresh-sound-contract.sh";
}

// Every instruction set the engine's hot loops are built for renders the
// same bits: the portable lanes, SSE2 and AVX2 (x86-64-v3, chosen at run
// time). A set this build or this processor lacks is skipped.
class RenderContract : public test::EachInstructionSet
{
};

TEST_P (RenderContract, FixedPerformancesRenderTheSameBits)
{
    const InstructionSet set = GetParam();

    std::map<std::string, uint64_t> expected;
    std::string error;
    ASSERT_TRUE (contract::read (QUILLMERE_RENDER_CONTRACT, expected, error)) << error;

    const auto performances = contract::performances();
    EXPECT_EQ (expected.size(), performances.size())
        << QUILLMERE_RENDER_CONTRACT << " does not hold one line per performance; " << refreshHint;

    for (const auto& p : performances)
    {
        const auto stored = expected.find (p.name);
        const uint64_t hash = contract::renderHash (p, set);

        if (stored == expected.end())
            ADD_FAILURE() << p.name << ": not in the contract, renders \"" << contract::line (hash, p.name) << "\"; "
                          << refreshHint;
        else
            EXPECT_EQ (hash, stored->second) << p.name << " with " << instructionSetName (set) << " renders \""
                                             << contract::line (hash, p.name) << "\"; " << refreshHint;
    }
}

INSTANTIATE_TEST_SUITE_P (InstructionSets, RenderContract,
                          ::testing::Values (InstructionSet::portable, InstructionSet::sse2, InstructionSet::avx2),
                          test::instructionSetTestName);
