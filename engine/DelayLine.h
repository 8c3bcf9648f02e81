#pragma once

#include "engine/Random.h"

#include <cstdint>
#include <vector>

#include "engine/Simd.h"

namespace tovalin
{

// The tap offset and the four third-order Lagrange weights of one delay. They
// depend on the delay alone, which moves only when the string is retuned, so
// the string keeps them and recomputes them only when its delay changes.
struct LagrangeTaps
{
    float delay = -1.0f; // the delay the weights belong to
    int32_t offset = 0;  // whole samples behind the next write

    // In buffer order: the oldest tap, the older, the tap, the newer. The
    // weights that the read subtracts are stored negated (x - w y is exactly
    // x + (-w) y), so that the four products come from one vector multiply.
    float weights[4] = {};

    LagrangeTaps() = default;
    explicit LagrangeTaps (float newDelay) noexcept { set (newDelay); }

    void set (float newDelay) noexcept
    {
        // The point lies x samples beyond the tap i behind the next write; the
        // four taps sit at -1, 0, 1 and 2 relative to that tap.
        delay = newDelay;
        const float e = newDelay - 1.0f;
        offset = static_cast<int32_t> (e);
        const float x = e - static_cast<float> (offset);

        const float xp1 = x + 1.0f;
        const float xm1 = x - 1.0f;
        const float xm2 = x - 2.0f;

        weights[0] = x * xp1 * xm1 / 6.0f;
        weights[1] = -(x * xp1 * xm2 / 2.0f);
        weights[2] = xp1 * xm1 * xm2 / 2.0f;
        weights[3] = -(x * xm1 * xm2 / 6.0f);
    }

    // Recomputes the weights only when the delay differs (a NaN always does).
    void follow (float newDelay) noexcept
    {
        if (! (newDelay == delay))
            set (newDelay);
    }
};

// Ring buffer of a power-of-two length for the string waveguide. The write
// index is the position of the most recently written value.
struct DelayLine
{
    std::vector<float> buffer;
    int32_t mask = 0;
    int32_t writeIndex = 0;

    // Sizes the line to the smallest power of two >= minimumLength, fills it
    // with zeros and sets the write index to 0. Allocates: never on the audio thread.
    void resize (int32_t minimumLength);

    // Zeros the contents; length and write index stay.
    void clear() noexcept;

    void write (float value) noexcept
    {
        writeIndex = (writeIndex + 1) & mask;
        buffer[static_cast<size_t> (writeIndex)] = flushTiny (value);
    }

    // Third-order Lagrange read, delay in samples (>= 2): a value written in
    // sample n is read back unchanged in sample n + d for an integer d.
    float readLagrange3 (float delay) const noexcept { return readLagrange3 (LagrangeTaps (delay)); }

    // The same read with the weights of a delay computed beforehand: the
    // products summed as tap - newer - older + oldest, in that order.
    float readLagrange3 (const LagrangeTaps& taps) const noexcept
    {
        const int32_t base = writeIndex - taps.offset;
        const float* b = buffer.data();
        const int32_t first = (base - 2) & mask;

#if QUILLMERE_SSE2
        // The four taps lie side by side unless they wrap round the end.
        const __m128 values = first <= mask - 3 ? _mm_loadu_ps (b + first)
                                                : _mm_setr_ps (b[first], b[(base - 1) & mask], b[base & mask],
                                                               b[(base + 1) & mask]);
        const __m128 p = _mm_mul_ps (_mm_loadu_ps (taps.weights), values); // oldest, older, tap, newer
        const __m128 high = _mm_movehl_ps (p, p);                         // tap, newer
        __m128 sum = _mm_add_ss (high, _mm_shuffle_ps (high, high, _MM_SHUFFLE (1, 1, 1, 1)));
        sum = _mm_add_ss (sum, _mm_shuffle_ps (p, p, _MM_SHUFFLE (1, 1, 1, 1)));
        sum = _mm_add_ss (sum, p);
        return _mm_cvtss_f32 (sum);
#else
        const float* w = taps.weights;
        return w[2] * b[base & mask] + w[3] * b[(base + 1) & mask] + w[1] * b[(base - 1) & mask] + w[0] * b[first];
#endif
    }
};

} // namespace tovalin
