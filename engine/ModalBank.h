#pragma once

#include "engine/Lanes.h"
#include "engine/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace tovalin
{

// The most samples the banks that run by blocks (the material bank, the wood
// body) take at once.
constexpr int modalBlockCapacity = 256;

// Whether n values are all 0 (of either sign).
inline bool allZero (const float* values, int n) noexcept
{
    uint32_t bits = 0;

    for (int i = 0; i < n; ++i)
    {
        uint32_t b;
        std::memcpy (&b, &values[i], sizeof (b));
        bits |= b & 0x7FFFFFFFu;
    }

    return bits == 0;
}

// Stores two-pole modes' new outputs y as their history, lane by lane (a
// Float4 or a Float8 of a lane kit, a mode each): y2 takes the previous y1,
// y1 takes y, and an output below 1e-15 in magnitude is stored as 0. Returns
// the stored outputs.
//
// Zeroing y1 alone at a slow zero crossing of a low, sharp mode leaves a pair
// (y1, y2) that describes a steeper swing: the flush itself kicks the mode, and
// the kicks can keep it ringing at about 1e-13 for ever, so the output never
// reaches exact silence. When the previous output was also below 1e-13, the
// mode is therefore put to rest entirely. A mode loud enough to change more
// than 1e-13 per sample (above about -220 dB) is never affected by this.
template <typename Lanes>
QUILLMERE_LANE Lanes storeModeOutputs (Lanes y, Lanes& y1, Lanes& y2) noexcept
{
    const auto tiny = magnitude (y) < Lanes::splat (1.0e-15f);
    const auto rest = both (tiny, magnitude (y1) < Lanes::splat (1.0e-13f));
    y2 = zeroWhere (rest, y1);
    y1 = zeroWhere (tiny, y);
    return y1;
}

// A bank of two-pole band-pass modes driven by one input: each mode's output
// is y = gain (x - x2) + b1 y1 + b2 y2, from the input two samples back (x2),
// in this order of operations. The modes are laid out as parallel arrays, so
// that the block loops below step eight at a time. How their outputs are
// added up is part of each loop, because each resonator has its own order
// and every order gives its own rounding.
template <int capacity>
struct ModalBank
{
    static_assert (capacity > 0 && capacity % 4 == 0, "modes are stepped four at a time");
    static constexpr auto size = static_cast<std::size_t> (capacity);

    // The kernels step the modes in rows of eight from the start of each
    // array, and load the last four of the wood body's aligned.
    alignas (vectorAlignment) float gain[size] = {};
    alignas (vectorAlignment) float b1[size] = {};
    alignas (vectorAlignment) float b2[size] = {};
    alignas (vectorAlignment) float y1[size] = {};
    alignas (vectorAlignment) float y2[size] = {};
    float input1 = 0.0f;
    float input2 = 0.0f;
    int32_t count = capacity; // modes in use, a multiple of four; the rest are never stepped

    void setMode (int k, float modeGain, float feedback1, float feedback2) noexcept
    {
        gain[k] = modeGain;
        b1[k] = feedback1;
        b2[k] = feedback2;
    }

    // Every mode silent and without coefficients; no mode in use.
    void removeModes() noexcept
    {
        count = 0;
        std::fill (std::begin (gain), std::end (gain), 0.0f);
        std::fill (std::begin (b1), std::end (b1), 0.0f);
        std::fill (std::begin (b2), std::end (b2), 0.0f);
    }

    // Clears the mode histories and the input history; coefficients stay.
    void clear() noexcept
    {
        std::fill (std::begin (y1), std::end (y1), 0.0f);
        std::fill (std::begin (y2), std::end (y2), 0.0f);
        input1 = input2 = 0.0f;
    }

    // Whether every mode in use is at rest (both histories 0). Such modes
    // stay at rest and give 0 for an input of 0 (of either sign), which only
    // moves the input history on.
    bool silent() const noexcept
    {
        uint32_t bits = 0;

        for (int k = 0; k < count; ++k)
        {
            uint32_t a, b;
            std::memcpy (&a, &y1[k], sizeof (a));
            std::memcpy (&b, &y2[k], sizeof (b));
            bits |= (a | b) & 0x7FFFFFFFu;
        }

        return bits == 0;
    }

    void restWith (float input) noexcept
    {
        input2 = input1;
        input1 = input;
    }

    // A block of inputs to a bank at rest: only the input history moves on,
    // and every output is 0.
    void restWith (const float* input, float* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            restWith (input[i]);
            out[i] = 0.0f;
        }
    }
};

//==============================================================================
// The block loops of the banks, over a lane kit (see Lanes.h), reached through
// the engine's kernel table. Each works through groups of eight modes from
// the start of the arrays.

namespace modal
{
constexpr auto blockCapacity = static_cast<std::size_t> (modalBlockCapacity);

// The drive of each sample of a block, input - input two samples back, and
// the bank's input history moved on.
template <class Kit, int capacity>
void blockDrives (ModalBank<capacity>& bank, const float* input, float* drive, int n) noexcept
{
    for (int t = 0; t < n; ++t)
    {
        drive[t] = input[t] - bank.input2;
        bank.input2 = bank.input1;
        bank.input1 = input[t];
    }
}

// g groups of eight modes store their new outputs. While a mode rings, no
// output is tiny and the store is a plain shift (y2 takes y1, y1 takes y), the
// same bits as storeModeOutputs gives then; only a step with a tiny output
// among them takes the full store. (Left to the compiler to inline: forced,
// it makes the AVX2 loops keep their mode states on the stack.)
template <class Kit, std::size_t g>
void storeGroupOutputs (const typename Kit::Float8 (&y)[g], typename Kit::Mask8 anyTiny, typename Kit::Float8 (&y1)[g],
                        typename Kit::Float8 (&y2)[g]) noexcept
{
    if (anyLane (anyTiny))
    {
        for (std::size_t j = 0; j < g; ++j)
            storeModeOutputs (y[j], y1[j], y2[j]);
    }
    else
    {
        for (std::size_t j = 0; j < g; ++j)
        {
            y2[j] = y1[j];
            y1[j] = y[j];
        }
    }
}

template <class Kit>
QUILLMERE_LANE typename Kit::Mask8 tinyOutputs (typename Kit::Float8 y) noexcept
{
    return magnitude (y) < Kit::Float8::splat (1.0e-15f);
}
} // namespace modal

// n samples (at most modalBlockCapacity) of every mode in use (a multiple of
// eight), each sample's computed outputs added into eight partial sums (mode
// k into sum k mod 8, in mode order) that are then joined pairwise: sum j
// with sum j + 4, then j with j + 2, then both. Only the rounding differs
// from one strict chain of additions, which would make every addition wait
// for the last. Groups of eight modes run through the whole block with their
// states in registers, several groups side by side.
template <class Kit, int capacity>
void stepInEightSums (ModalBank<capacity>& bank, const float* input, float* sums, int n) noexcept
{
    using Float4 = typename Kit::Float4;
    using Float8 = typename Kit::Float8;
    using Mask8 = typename Kit::Mask8;
    constexpr int groupsTogether = Kit::modeGroupsTogether;

    alignas (32) float drive[modal::blockCapacity];
    alignas (32) float partial[modal::blockCapacity][8];
    modal::blockDrives<Kit> (bank, input, drive, n);

    for (int t = 0; t < n; ++t)
        Float8::zero().store (partial[t]);

    const int groups = bank.count / 8;

    for (int first = 0; first < groups; first += groupsTogether)
    {
        const int together = groups - first < groupsTogether ? groups - first : groupsTogether;

        const auto run = [&] (auto size) noexcept
        {
            constexpr int g = decltype (size)::value;
            Float8 y1[static_cast<std::size_t> (g)], y2[static_cast<std::size_t> (g)];

            for (int j = 0; j < g; ++j)
            {
                y1[j] = Float8::load (bank.y1 + 8 * (first + j));
                y2[j] = Float8::load (bank.y2 + 8 * (first + j));
            }

            for (int t = 0; t < n; ++t)
            {
                const Float8 d = Float8::splat (drive[t]);
                Float8 sum = Float8::load (partial[t]);
                Float8 y[static_cast<std::size_t> (g)];
                Mask8 anyTiny = Mask8::none();

                for (int j = 0; j < g; ++j)
                {
                    const int k = 8 * (first + j);
                    y[j] = Float8::load (bank.gain + k) * d + Float8::load (bank.b1 + k) * y1[j] + Float8::load (bank.b2 + k) * y2[j];
                    anyTiny = either (anyTiny, modal::tinyOutputs<Kit> (y[j]));
                    sum = sum + y[j];
                }

                modal::storeGroupOutputs<Kit> (y, anyTiny, y1, y2);
                sum.store (partial[t]);
            }

            for (int j = 0; j < g; ++j)
            {
                y1[j].store (bank.y1 + 8 * (first + j));
                y2[j].store (bank.y2 + 8 * (first + j));
            }
        };

        if (together == groupsTogether)
            run (std::integral_constant<int, groupsTogether>());
        else if (together == 1)
            run (std::integral_constant<int, 1>());
        else if (together == 2)
            run (std::integral_constant<int, 2 < groupsTogether ? 2 : 1>());
        else
            run (std::integral_constant<int, 3 < groupsTogether ? 3 : 1>());
    }

    for (int t = 0; t < n; ++t)
        sums[t] = joinPairwise (Float4::load (partial[t]) + Float4::load (partial[t] + 4));
}

// n samples (at most modalBlockCapacity) of every mode (the bank's whole
// capacity: groups of eight, four at a time, then four modes), each sample's
// stored outputs added into four partial sums (mode k into sum k mod 4, in
// mode order) that are then joined pairwise: (p0 + p2) + (p1 + p3). An output
// stored as 0 adds nothing.
template <class Kit, int capacity>
void stepInFourStoredSums (ModalBank<capacity>& bank, const float* input, float* sums, int n) noexcept
{
    using Float4 = typename Kit::Float4;
    using Float8 = typename Kit::Float8;
    using Mask8 = typename Kit::Mask8;

    constexpr int groups = capacity / 8;
    constexpr int groupsTogether = 4;
    constexpr auto groupArray = static_cast<std::size_t> (groupsTogether);
    static_assert (capacity % 8 == 4 && groups % groupsTogether == 0, "groups of eight modes, four at a time, then four");

    alignas (32) float drive[modal::blockCapacity];
    alignas (32) float partial[modal::blockCapacity][4];
    modal::blockDrives<Kit> (bank, input, drive, n);

    for (int t = 0; t < n; ++t)
        Float4::zero().store (partial[t]);

    for (int first = 0; first < groups; first += groupsTogether)
    {
        Float8 y1[groupArray], y2[groupArray];

        for (int j = 0; j < groupsTogether; ++j)
        {
            y1[j] = Float8::load (bank.y1 + 8 * (first + j));
            y2[j] = Float8::load (bank.y2 + 8 * (first + j));
        }

        for (int t = 0; t < n; ++t)
        {
            const Float8 d = Float8::splat (drive[t]);
            Float4 sum = Float4::load (partial[t]);
            Float8 y[groupArray];
            Mask8 anyTiny = Mask8::none();

            for (int j = 0; j < groupsTogether; ++j)
            {
                const int k = 8 * (first + j);
                y[j] = Float8::load (bank.gain + k) * d + Float8::load (bank.b1 + k) * y1[j] + Float8::load (bank.b2 + k) * y2[j];
                anyTiny = either (anyTiny, modal::tinyOutputs<Kit> (y[j]));
            }

            // The sums take the stored outputs, which are now y1: eight modes
            // at a time, the lower four before the upper four.
            modal::storeGroupOutputs<Kit> (y, anyTiny, y1, y2);

            for (int j = 0; j < groupsTogether; ++j)
            {
                sum = sum + lowHalf (y1[j]);
                sum = sum + highHalf (y1[j]);
            }

            sum.store (partial[t]);
        }

        for (int j = 0; j < groupsTogether; ++j)
        {
            y1[j].store (bank.y1 + 8 * (first + j));
            y2[j].store (bank.y2 + 8 * (first + j));
        }
    }

    {
        constexpr int k = capacity - 4;
        const Float4 gain = Float4::load (bank.gain + k), b1 = Float4::load (bank.b1 + k), b2 = Float4::load (bank.b2 + k);
        Float4 y1 = Float4::load (bank.y1 + k), y2 = Float4::load (bank.y2 + k);

        for (int t = 0; t < n; ++t)
        {
            const Float4 y = gain * Float4::splat (drive[t]) + b1 * y1 + b2 * y2;
            (Float4::load (partial[t]) + storeModeOutputs (y, y1, y2)).store (partial[t]);
        }

        y1.store (bank.y1 + k);
        y2.store (bank.y2 + k);
    }

    for (int t = 0; t < n; ++t)
        sums[t] = joinPairwise (Float4::load (partial[t]));
}

// One sample of every mode (the bank's whole capacity) and three weighted
// sums of their computed outputs (weights w0, w1 and w2 per mode, read in
// rows of eight from 32-byte boundaries), each a strict chain in mode order.
template <class Kit, int capacity>
void stepInThreeWeightedSums (ModalBank<capacity>& bank, const float* w0, const float* w1, const float* w2, float input,
                              float (&result)[3]) noexcept
{
    using Float4 = typename Kit::Float4;
    using Float8 = typename Kit::Float8;
    static_assert (capacity % 8 == 0, "eight modes at a time");

    const float d = input - bank.input2;
    bank.input2 = bank.input1;
    bank.input1 = input;

    const Float8 drive = Float8::splat (d);
    Float4 sums = Float4::zero();

    for (int k = 0; k < capacity; k += 8)
    {
        Float8 y1 = Float8::load (bank.y1 + k), y2 = Float8::load (bank.y2 + k);
        const Float8 y = Float8::load (bank.gain + k) * drive + Float8::load (bank.b1 + k) * y1 + Float8::load (bank.b2 + k) * y2;
        storeModeOutputs (y, y1, y2);
        y1.store (bank.y1 + k);
        y2.store (bank.y2 + k);

        sums = chainLanes (sums, Float8::load (w0 + k) * y, Float8::load (w1 + k) * y, Float8::load (w2 + k) * y);
    }

    result[0] = sums.template lane<0>();
    result[1] = sums.template lane<1>();
    result[2] = sums.template lane<2>();
}

} // namespace tovalin
