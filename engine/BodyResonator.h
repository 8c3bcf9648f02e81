#pragma once

#include "engine/Random.h"

#include <cstdint>

namespace tovalin
{

// State-variable section used for the body's low cut and the bow-noise filter:
// coefficients a1, a2, a3, damping k and the two integrator states.
struct SvfSection
{
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;
};

// Advances one section by the input x and returns its high-pass output.
inline float runHighPass (SvfSection& s, float x) noexcept
{
    const float d = x - s.s2;
    const float band = s.a1 * s.s1 + s.a2 * d;
    const float low = s.s2 + s.a2 * s.s1 + s.a3 * d;
    s.s1 = flushTiny (2.0f * band - s.s1);
    s.s2 = flushTiny (2.0f * low - s.s2);
    return x - s.k * band - low;
}

constexpr int bodyModeCount = 64;

// The violin body: 64 two-pole modes at the internal rate (four signature
// modes and sixty seeded ones), their feedback and stereo weights, and a
// fourth-order 300 Hz low cut per output channel. Laid out as parallel arrays
// so that the per-sample loop vectorises.
struct BodyResonator
{
    float a0[bodyModeCount] = {};
    float b1[bodyModeCount] = {};
    float b2[bodyModeCount] = {};
    float x1[bodyModeCount] = {};
    float x2[bodyModeCount] = {};
    float y1[bodyModeCount] = {};
    float y2[bodyModeCount] = {};
    float feedbackWeight[bodyModeCount] = {};
    float leftWeight[bodyModeCount] = {};
    float rightWeight[bodyModeCount] = {};
    SvfSection lowCutLeft[2];
    SvfSection lowCutRight[2];
    double sampleRate = 0.0;
    float bodyFeedback = 0.0f;

    // Designs the modes for the rate, the seed and the string material's level curve.
    void configure (double rate, uint32_t seed, const float* materialValues) noexcept;

    // Clears every mode's history, the low-cut states and bodyFeedback.
    void clear() noexcept;

    // One internal sample: runs the modes on bodyIn, updates bodyFeedback and
    // writes the body's low-cut left and right outputs.
    void process (float bodyIn, float& left, float& right) noexcept;
};

} // namespace tovalin
