#pragma once

#include <cstdint>
#include <cstring>

namespace tovalin::bench
{

// FNV-1a over the bits of output samples, added in the order they are given
// (interleaved, left then right): two renders that hash alike are the same
// bit for bit.
struct SampleHash
{
    uint64_t value = 1469598103934665603ull;

    void add (float sample) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &sample, sizeof (bits));

        for (int byte = 0; byte < 4; ++byte)
        {
            value ^= (bits >> (8 * byte)) & 0xFFu;
            value *= 1099511628211ull;
        }
    }
};

} // namespace tovalin::bench
