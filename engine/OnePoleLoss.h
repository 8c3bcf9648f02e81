#pragma once

#include "engine/Random.h"

namespace tovalin
{

// Reflection loss of the waveguide: y = (1 - pole) x + pole y1, output gain x y.
struct OnePoleLoss
{
    float pole = 0.0f;
    float gain = 1.0f;
    float state = 0.0f;

    float process (float x) noexcept
    {
        state = flushTiny ((1.0f - pole) * x + pole * state);
        return gain * state;
    }
};

} // namespace tovalin
