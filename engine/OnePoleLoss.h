#pragma once

#include "engine/Random.h"
#include "engine/StringTable.h"

namespace tovalin
{

// One reflection loss of the waveguide for each of the four strings (lane i
// is string i): y = (1 - pole) x + pole y1, output gain x y.
struct OnePoleLosses
{
    alignas (16) float pole[stringCount] = {};
    alignas (16) float gain[stringCount] = { 1.0f, 1.0f, 1.0f, 1.0f };
    alignas (16) float state[stringCount] = {};

    float process (int i, float x) noexcept
    {
        state[i] = flushTiny ((1.0f - pole[i]) * x + pole[i] * state[i]);
        return gain[i] * state[i];
    }
};

} // namespace tovalin
