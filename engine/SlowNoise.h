#pragma once

#include "engine/Lanes.h"

#include <cstddef>
#include <cstdint>

namespace tovalin
{

// Slow random modulators: uniform noise through two cascaded one-pole
// smoothers, scaled to unit standard deviation. A bank of them side by side,
// one lane each, so that four lanes step as one vector step; each lane does
// its own modulator's arithmetic, as a modulator on its own would.
template <std::size_t laneCount>
struct SlowNoise
{
    static_assert (laneCount % 4 == 0, "the lanes step four at a time");

    alignas (16) float coefficient[laneCount] = {};
    alignas (16) float normalisation[laneCount] = {};
    alignas (16) float state1[laneCount] = {};
    alignas (16) float state2[laneCount] = {};

    // Lane's coefficient for the corner frequency at the given rate; its states to 0.
    void configure (std::size_t lane, double frequency, double rate) noexcept;

    void clear() noexcept
    {
        for (std::size_t k = 0; k < laneCount; ++k)
            state1[k] = state2[k] = 0.0f;
    }

    // One step of the four lanes from first on, each driven by its draw from
    // a generator (turned into a bipolar value as bipolarFrom does); their
    // outputs to out + first.
    template <class Kit = lanes::Native>
    void stepLanes (std::size_t first, typename Kit::Bits4 draws, float* out) noexcept
    {
        using Float4 = typename Kit::Float4;
        const Float4 b = bipolarFrom (draws);
        const Float4 c = Float4::load (coefficient + first);
        Float4 s1 = Float4::load (state1 + first);
        Float4 s2 = Float4::load (state2 + first);
        s1 = s1 + (b - s1) * c;
        s2 = s2 + (s1 - s2) * c;
        s1.store (state1 + first);
        s2.store (state2 + first);
        (s2 * Float4::load (normalisation + first)).storeUnaligned (out + first);
    }

    // One step of every lane, from an array of draws.
    void step (const uint32_t* draws, float* out) noexcept
    {
        using Bits4 = lanes::Native::Bits4;

        for (std::size_t first = 0; first < laneCount; first += 4)
            stepLanes (first, Bits4::values (draws[first], draws[first + 1], draws[first + 2], draws[first + 3]), out);
    }
};

// The coefficient of a one-pole smoother with the corner at the given rate,
// and the factor that gives two of them, driven by uniform noise, unit
// standard deviation.
void slowNoiseDesign (double frequency, double rate, float& coefficient, float& normalisation) noexcept;

template <std::size_t laneCount>
void SlowNoise<laneCount>::configure (std::size_t lane, double frequency, double rate) noexcept
{
    slowNoiseDesign (frequency, rate, coefficient[lane], normalisation[lane]);
    state1[lane] = state2[lane] = 0.0f;
}

} // namespace tovalin
