#pragma once

#include "engine/Random.h"
#include "engine/Simd.h"
#include "engine/StringTable.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace tovalin
{

// The tap offset and the four third-order Lagrange weights of one read delay,
// for each of the four strings (lane i is string i). They depend on the delay
// alone, which moves only when a string is retuned, so they are computed then
// and not at every read. The weights are stored tap by tap (weight[t][lane])
// so that one vector holds one tap's weight for all strings.
struct LaneTaps
{
    alignas (16) float delay[stringCount] = { -1.0f, -1.0f, -1.0f, -1.0f }; // the delays the weights belong to
    alignas (16) int32_t offset[stringCount] = {};                         // whole samples behind the next write

    // In buffer order: the oldest tap, the older, the tap, the newer. The
    // weights that the read subtracts are stored negated (x - w y is exactly
    // x + (-w) y), so that the four products are plain multiplications.
    alignas (16) float weight[4][stringCount] = {};

    void set (int lane, float newDelay) noexcept
    {
        // The point lies x samples beyond the tap i behind the next write; the
        // four taps sit at -1, 0, 1 and 2 relative to that tap.
        delay[lane] = newDelay;
        const float e = newDelay - 1.0f;
        offset[lane] = static_cast<int32_t> (e);
        const float x = e - static_cast<float> (offset[lane]);

        const float xp1 = x + 1.0f;
        const float xm1 = x - 1.0f;
        const float xm2 = x - 2.0f;

        weight[0][lane] = x * xp1 * xm1 / 6.0f;
        weight[1][lane] = -(x * xp1 * xm2 / 2.0f);
        weight[2][lane] = xp1 * xm1 * xm2 / 2.0f;
        weight[3][lane] = -(x * xm1 * xm2 / 6.0f);
    }

    // set, unless the weights already belong to this very delay: a retuning
    // moves some of a string's delays and leaves the others' bits as they were.
    void follow (int lane, float newDelay) noexcept
    {
        if (std::memcmp (&delay[lane], &newDelay, sizeof (newDelay)) != 0)
            set (lane, newDelay);
    }
};

// The four strings' delay lines of one kind (lane i is string i): rings of one
// power-of-two length that are written together, one value per string and
// sample, so that they share one write index (the position of the most
// recently written value). A position holds the four strings' values side by
// side, so that a sample's write is one row of four. The rows of positions 0
// to 2 are repeated after the last one, so that the four taps of a read
// never wrap.
struct DelayLines
{
    static constexpr int32_t guard = 3;

    // String i's value at position p: buffer[p * 4 + i]. The vector step
    // stores each row as one aligned vector, which the allocator's alignment
    // allows wherever the lines themselves lie.
    std::vector<float, VectorAllocator<float>> buffer;
    float* data = nullptr; // buffer.data()
    int32_t length = 0;
    int32_t mask = 0;
    int32_t writeIndex = 0;

    // Sizes every ring to the smallest power of two >= minimumLength, fills
    // them with zeros and sets the write index to 0. Allocates: never on the
    // audio thread.
    void resize (int32_t minimumLength);

    // Frees the buffer.
    void release() noexcept;

    // Zeros the contents; length and write index stay.
    void clear() noexcept;

    // String i's value at a position (0 .. length + guard - 1).
    float& at (int i, int32_t position) noexcept { return data[position * stringCount + i]; }
    float at (int i, int32_t position) const noexcept { return data[position * stringCount + i]; }

    // The value string i received last.
    float newest (int i) const noexcept { return at (i, writeIndex); }

    // Stores one value per string (a value below 1e-15 in magnitude as 0) and
    // advances the write index. Returns whether every value stored was 0.
    bool write (const float (&values)[stringCount]) noexcept
    {
        const int32_t w = (writeIndex + 1) & mask;
        bool zeros = true;

        for (int i = 0; i < stringCount; ++i)
        {
            const float v = flushTiny (values[i]);
            at (i, w) = v;
            zeros = zeros && v == 0.0f;

            if (w < guard)
                at (i, w + length) = v;
        }

        writeIndex = w;
        return zeros;
    }

    // The write of a sample whose values are all 0, for lines that hold
    // nothing but zeros.
    void writeZeros() noexcept { writeIndex = (writeIndex + 1) & mask; }

    // Third-order Lagrange read of string i with the weights of its delay
    // (delay in samples, >= 2): a value written in sample n is read back
    // unchanged in sample n + d for an integer d. The products are summed as
    // tap + newer + older + oldest, in that order.
    float read (int i, const LaneTaps& taps) const noexcept
    {
        const int32_t base = writeIndex - taps.offset[i];
        return taps.weight[2][i] * at (i, base & mask) + taps.weight[3][i] * at (i, (base + 1) & mask)
               + taps.weight[1][i] * at (i, (base - 1) & mask) + taps.weight[0][i] * at (i, (base - 2) & mask);
    }

    // The same read for a delay whose weights are computed on the spot.
    float read (int i, float delay) const noexcept
    {
        LaneTaps taps;
        taps.set (i, delay);
        return read (i, taps);
    }
};

} // namespace tovalin
