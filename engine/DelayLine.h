#pragma once

#include "engine/Random.h"

#include <cstdint>
#include <vector>

namespace tovalin
{

// The tap offset and the four third-order Lagrange weights of one delay. They
// depend on the delay alone, which moves only when the string is retuned, so
// the string keeps them and recomputes them only when its delay changes.
struct LagrangeTaps
{
    float delay = -1.0f; // the delay the weights belong to
    int32_t offset = 0;  // whole samples behind the next write
    float tapWeight = 0.0f, newerWeight = 0.0f, olderWeight = 0.0f, oldestWeight = 0.0f;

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

        tapWeight = xp1 * xm1 * xm2 / 2.0f;
        newerWeight = x * xm1 * xm2 / 6.0f;
        olderWeight = x * xp1 * xm2 / 2.0f;
        oldestWeight = x * xp1 * xm1 / 6.0f;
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

    // The same read with the weights of a delay computed beforehand.
    float readLagrange3 (const LagrangeTaps& taps) const noexcept
    {
        const int32_t base = writeIndex - taps.offset;
        const float* b = buffer.data();
        const float newer = b[(base + 1) & mask];
        const float tap = b[base & mask];
        const float older = b[(base - 1) & mask];
        const float oldest = b[(base - 2) & mask];

        return taps.tapWeight * tap - taps.newerWeight * newer - taps.olderWeight * older + taps.oldestWeight * oldest;
    }
};

} // namespace tovalin
