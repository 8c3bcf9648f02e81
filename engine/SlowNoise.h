#pragma once

#include "engine/Random.h"

#include <cstdint>

namespace tovalin
{

// Slow random modulator: uniform noise through two cascaded one-pole
// smoothers, scaled to unit standard deviation.
struct SlowNoise
{
    float coefficient = 0.0f;
    float normalisation = 0.0f;
    float state1 = 0.0f;
    float state2 = 0.0f;

    // Coefficient for the corner frequency at the given rate; states to 0.
    void configure (double frequency, double rate) noexcept;

    void clear() noexcept { state1 = state2 = 0.0f; }

    // One step driven by a bipolar draw from the generator.
    float step (uint32_t& generator) noexcept
    {
        const float b = nextBipolar (generator);
        state1 = state1 + (b - state1) * coefficient;
        state2 = state2 + (state1 - state2) * coefficient;
        return state2 * normalisation;
    }
};

} // namespace tovalin
