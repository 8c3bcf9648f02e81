#pragma once

#include "engine/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>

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

// Stores a two-pole mode's new output y as its history: y2 takes the previous
// y1, y1 takes y, and an output below 1e-15 in magnitude is stored as 0.
// Returns the stored output.
//
// Zeroing y1 alone at a slow zero crossing of a low, sharp mode leaves a pair
// (y1, y2) that describes a steeper swing: the flush itself kicks the mode, and
// the kicks can keep it ringing at about 1e-13 for ever, so the output never
// reaches exact silence. When the previous output was also below 1e-13, the
// mode is therefore put to rest entirely. A mode loud enough to change more
// than 1e-13 per sample (above about -220 dB) is never affected by this.
inline float storeModeOutput (float y, float& y1, float& y2) noexcept
{
    const float previous = y1;
    const bool tiny = std::fabs (y) < 1.0e-15f;
    y1 = tiny ? 0.0f : y;
    y2 = tiny && std::fabs (previous) < 1.0e-13f ? 0.0f : previous;
    return y1;
}

// Which output of a mode a sum takes: as computed, or as stored (an output
// below 1e-15 then counts as 0).
enum class ModeOutput
{
    computed,
    stored
};

// A bank of two-pole band-pass modes driven by one input: each mode's output
// is y = gain (x - x2) + b1 y1 + b2 y2, from the input two samples back (x2),
// in this order of operations. The modes are laid out as parallel arrays, so
// that the engine's vector kernels step several at a time; how their outputs
// are added up is the bank's parameter (a summation below), because each
// resonator has its own order and every order gives its own rounding. step is
// the portable loop, which the kernels match bit for bit.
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

    // Steps the modes through n input samples, each sample's outputs added
    // up by a fresh summation of its own.
    template <typename Summation>
    void stepBlock (const float* input, float* out, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            Summation sum;
            step (input[i], sum);
            out[i] = sum.result();
        }
    }

    // Steps every mode in use by one input sample and hands the outputs, in
    // mode order, to the summation.
    template <typename Summation>
    void step (float input, Summation& sum) noexcept
    {
        const float d = input - input2;
        input2 = input1;
        input1 = input;

        for (int k = 0; k < count; ++k)
        {
            const float y = gain[k] * d + b1[k] * y1[k] + b2[k] * y2[k];
            const float stored = storeModeOutput (y, y1[k], y2[k]);
            sum.add (k, y, stored);
        }
    }
};

// The outputs added into `lanes` partial sums (mode k into sum k mod lanes, in
// mode order) that are then joined pairwise: sum j with sum j + lanes / 2,
// halving until one is left. Only the rounding differs from one strict chain
// of additions, which would make every addition wait for the last. With one
// lane it is that strict chain, in mode order.
template <int lanes, ModeOutput output>
struct InterleavedSum
{
    static_assert (lanes == 1 || lanes == 4 || lanes == 8, "one, four or eight partial sums");
    static constexpr auto count = static_cast<std::size_t> (lanes);

    float partial[count] = {};

    void add (int k, float computed, float stored) noexcept
    {
        partial[k % lanes] += output == ModeOutput::stored ? stored : computed;
    }

    float result() const noexcept
    {
        float p[count];
        std::copy (std::begin (partial), std::end (partial), p);

        for (int width = lanes / 2; width >= 1; width /= 2)
            for (int j = 0; j < width; ++j)
                p[j] = p[j] + p[j + width];

        return p[0];
    }
};

// Three weighted sums of the computed outputs (weights w0, w1 and w2 per
// mode), each a strict chain in mode order. (The vector kernels add mode k's
// three products in one step of one vector, so that every lane does exactly
// these additions in this order.)
struct ThreeWeightedSums
{
    const float* w0;
    const float* w1;
    const float* w2;
    float sum0 = 0.0f, sum1 = 0.0f, sum2 = 0.0f;

    ThreeWeightedSums (const float* weights0, const float* weights1, const float* weights2) noexcept
        : w0 (weights0), w1 (weights1), w2 (weights2)
    {
    }

    void add (int k, float computed, float) noexcept
    {
        sum0 += w0[k] * computed;
        sum1 += w1[k] * computed;
        sum2 += w2[k] * computed;
    }
};

} // namespace tovalin
