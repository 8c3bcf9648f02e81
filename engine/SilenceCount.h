#pragma once

#include <algorithm>
#include <cstdint>

namespace tovalin
{

// How many samples in a row a component's delay lines have received nothing
// but zeros, counted up to the number after which every line holds only
// zeros (the longest line's length, and whatever its reads reach beyond).
// It remembers what the lines were given, so that the component can tell it
// is at rest without looking at them: only the component's shortcuts at rest
// read it, and a count below the truth costs a shortcut, never a sample.
struct SilenceCount
{
    int32_t samples = 0;
    int32_t needed = 0;

    // The lines were just sized or cleared: they hold zeros.
    void full() noexcept { samples = needed; }

    // One sample's writes, all zeros or not.
    void count (bool zeros) noexcept { samples = zeros ? std::min (samples + 1, needed) : 0; }

    bool reached() const noexcept { return samples >= needed; }
};

} // namespace tovalin
