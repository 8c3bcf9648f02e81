#pragma once

#include "engine/Random.h"

#include <cstdint>
#include <vector>

namespace tovalin
{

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
    float readLagrange3 (float delay) const noexcept;
};

} // namespace tovalin
