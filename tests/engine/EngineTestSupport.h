#pragma once

#include "bench/ChosenInstructionSet.h"
#include "engine/ViolinEngine.h"

#include <cstddef>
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

// Two mode banks alike bit for bit: each array, the input history and the
// count. (The arrays are aligned for the vector loops; the padding that leaves
// between and after them says nothing, so the banks are not compared whole.)
template <int capacity>
bool sameModes (const ModalBank<capacity>& a, const ModalBank<capacity>& b)
{
    // Five arrays, two floats and one int32, and nothing else to compare.
    constexpr std::size_t alignment = alignof (ModalBank<capacity>);
    constexpr auto roundedUp = [] (std::size_t bytes) { return (bytes + alignment - 1) / alignment * alignment; };
    static_assert (sizeof (ModalBank<capacity>) == roundedUp (4 * roundedUp (sizeof (a.gain)) + sizeof (a.gain) + 3 * 4), "unexpected fields");

    const auto same = [] (const auto& x, const auto& y) { return std::memcmp (&x, &y, sizeof (x)) == 0; };
    return same (a.gain, b.gain) && same (a.b1, b.b1) && same (a.b2, b.b2) && same (a.y1, b.y1) && same (a.y2, b.y2)
           && same (a.input1, b.input1) && same (a.input2, b.input2) && a.count == b.count;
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
