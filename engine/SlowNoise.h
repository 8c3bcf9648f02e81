#pragma once

#include "engine/Random.h"
#include "engine/Simd.h"

#include <cstddef>
#include <cstdint>

namespace tovalin
{

// Slow random modulators: uniform noise through two cascaded one-pole
// smoothers, scaled to unit standard deviation. A bank of them side by side,
// one lane each, so that a step of all lanes runs as one vector step; each
// lane does its own modulator's arithmetic, as a modulator on its own would.
template <std::size_t laneCount>
struct SlowNoise
{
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

    // One step of every lane, each driven by its draw from a generator
    // (turned into a bipolar value as bipolarFrom does); the outputs to out.
    void step (const uint32_t* draws, float* out) noexcept
    {
        for (std::size_t k = 0; k < laneCount; ++k)
        {
            const float b = bipolarFrom (draws[k]);
            state1[k] = state1[k] + (b - state1[k]) * coefficient[k];
            state2[k] = state2[k] + (state1[k] - state2[k]) * coefficient[k];
            out[k] = state2[k] * normalisation[k];
        }
    }

#if QUILLMERE_SSE2
    // The same step for four lanes from first on, their draws in one
    // register (assembled there, not stored and reloaded as a vector, which
    // would stall on the scalar stores): the top 24 bits convert exactly
    // through a signed integer.
    void step4 (std::size_t first, __m128i draws, float* out) noexcept
    {
        const __m128 u = _mm_mul_ps (_mm_cvtepi32_ps (_mm_srli_epi32 (draws, 8)), _mm_set1_ps (5.9604644775390625e-8f));
        const __m128 b = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (2.0f), u), _mm_set1_ps (1.0f));
        const __m128 c = _mm_load_ps (coefficient + first);
        __m128 s1 = _mm_load_ps (state1 + first);
        __m128 s2 = _mm_load_ps (state2 + first);
        s1 = _mm_add_ps (s1, _mm_mul_ps (_mm_sub_ps (b, s1), c));
        s2 = _mm_add_ps (s2, _mm_mul_ps (_mm_sub_ps (s1, s2), c));
        _mm_store_ps (state1 + first, s1);
        _mm_store_ps (state2 + first, s2);
        _mm_storeu_ps (out + first, _mm_mul_ps (s2, _mm_load_ps (normalisation + first)));
    }
#endif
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
