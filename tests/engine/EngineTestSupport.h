#pragma once

#include "bench/ChosenInstructionSet.h"
#include "engine/ViolinEngine.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>

namespace tovalin
{
// How test failures name an instruction set.
inline void PrintTo (InstructionSet set, std::ostream* os) { *os << instructionSetName (set); }
} // namespace tovalin

namespace tovalin::test
{

// The bits of a float, for comparing results exactly (signed zeros included).
inline uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

// A freshly prepared engine with the given parameters applied, as the
// processor's prepareToPlay leaves it; its hot loops use the given
// instruction set, which must be available (by default the run's choice).
inline EnginePointer preparedEngine (double sampleRate, const ParameterSnapshot& snapshot = {},
                                     InstructionSet instructionSet = bench::chosenInstructionSet())
{
    EnginePointer engine (createEngine (sampleRate, instructionSet));
    engine->setParameters (snapshot);
    return engine;
}

} // namespace tovalin::test
