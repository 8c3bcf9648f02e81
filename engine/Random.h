#pragma once

#include <cmath>
#include <cstdint>

namespace tovalin
{

// Every random choice in the sound comes from xorshift32 generators with fixed
// seeds, so that a freshly prepared engine renders the same input identically.
inline uint32_t xorshift32 (uint32_t& state) noexcept
{
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

// Uniform in [0, 1): the top 24 bits scaled by 2^-24 (exact in single precision).
inline float uniformFrom (uint32_t x) noexcept { return static_cast<float> (x >> 8) * 5.9604644775390625e-8f; }

// Uniform in [-1, 1).
inline float bipolarFrom (uint32_t x) noexcept { return 2.0f * uniformFrom (x) - 1.0f; }

inline float nextUniform (uint32_t& state) noexcept { return uniformFrom (xorshift32 (state)); }
inline float nextBipolar (uint32_t& state) noexcept { return bipolarFrom (xorshift32 (state)); }

// Recursive states that decay below 1e-15 are stored as exact zeros, so that
// silence is bit-exact and no denormals arise even without flush-to-zero.
inline float flushTiny (float v) noexcept { return std::fabs (v) < 1.0e-15f ? 0.0f : v; }

} // namespace tovalin
