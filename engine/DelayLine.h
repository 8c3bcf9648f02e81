#pragma once

#include "engine/Lanes.h"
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

    // Stores one value per string (a value below 1e-15 in magnitude as 0),
    // one row, and advances the write index. Returns what it stored: never
    // -0, so a row of zeros has no bit set.
    template <class Kit>
    QUILLMERE_LANE typename Kit::Float4 writeLanes (typename Kit::Float4 values) noexcept
    {
        const int32_t w = (writeIndex + 1) & mask;
        const auto stored = flushTiny (values);
        stored.store (data + w * stringCount);

        if (w < guard)
            stored.store (data + (w + length) * stringCount);

        writeIndex = w;
        return stored;
    }

    // The same for values in an array; returns whether every value stored was 0.
    bool write (const float (&values)[stringCount]) noexcept
    {
        using Kit = lanes::Portable;
        return noBitSet (writeLanes<Kit> (Kit::Float4::load (values)));
    }

    // The write of a sample whose values are all 0, for lines that hold
    // nothing but zeros.
    void writeZeros() noexcept { writeIndex = (writeIndex + 1) & mask; }

    // Where each string's oldest tap lies in the buffer: the start of its
    // row, in floats. Lines of one length written together share them.
    struct TapRows
    {
        alignas (16) int32_t at[stringCount];
    };

    template <class Kit>
    QUILLMERE_LANE TapRows tapRows (const LaneTaps& taps) const noexcept
    {
        using Int4 = typename Kit::Int4;
        TapRows rows;
        timesFour ((Int4::splat (writeIndex - 2) - Int4::load (taps.offset)) & Int4::splat (mask)).store (rows.at);
        return rows;
    }

    // Third-order Lagrange read of every string with the weights of its delay
    // (delay in samples, >= 2): a value written in sample n is read back
    // unchanged in sample n + d for an integer d. String i's four taps lie at
    // element i of four rows in a row (the guard rows let them run past the
    // end); the products are summed as tap + newer + older + oldest, in that
    // order.
    template <class Kit>
    QUILLMERE_LANE typename Kit::Float4 readLanes (const TapRows& rows, const LaneTaps& taps) const noexcept
    {
        using Float8 = typename Kit::Float8;
        const float* r0 = data + rows.at[0];
        const float* r1 = data + rows.at[1];
        const float* r2 = data + rows.at[2];
        const float* r3 = data + rows.at[3];

        // (oldest, older) and (tap, newer) of the four strings, times their
        // weights, which lie tap by tap in the same order.
        const Float8 early = Float8::load (taps.weight[0]) * Float8::diagonals (r0, r1, r2, r3);
        const Float8 late = Float8::load (taps.weight[2]) * Float8::diagonals (r0 + 8, r1 + 8, r2 + 8, r3 + 8);

        return ((lowHalf (late) + highHalf (late)) + highHalf (early)) + lowHalf (early);
    }

    template <class Kit>
    QUILLMERE_LANE typename Kit::Float4 readLanes (const LaneTaps& taps) const noexcept
    {
        return readLanes<Kit> (tapRows<Kit> (taps), taps);
    }

    // String i's read.
    float read (int i, const LaneTaps& taps) const noexcept { return readLanes<lanes::Portable> (taps).lane (i); }

    // The same read for a delay whose weights are computed on the spot.
    float read (int i, float delay) const noexcept
    {
        LaneTaps taps;
        taps.set (i, delay);
        return read (i, taps);
    }
};

} // namespace tovalin
