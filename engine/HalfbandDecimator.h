#pragma once

#include "engine/Lanes.h"

#include <cstdint>
#include <cstring>

namespace tovalin
{

constexpr int halfbandTapCount = 63;

// Kaiser-windowed (beta 8) half-band low-pass, normalised to unit gain at 0 Hz.
void designHalfbandFir (float (&taps)[halfbandTapCount]) noexcept;

// Turns two internal-rate samples into one base-rate sample: each output is
// the sum over the 63 newest inputs, oldest first, of input k times tap k,
// added in tap order.
//
// A block's inputs come as two arrays, the earlier sample of each pair in one
// and the later in the other, each with historyRoom floats of room before
// index 0: the decimator puts its history there, so that every output's
// inputs lie in two runs of consecutive floats.
struct HalfbandDecimator
{
    static constexpr int historyRoom = (halfbandTapCount - 1) / 2;

    float taps[halfbandTapCount] = {};
    float history[2][historyRoom] = {}; // the 62 newest inputs: the earlier of each pair, then the later, oldest first

    // n outputs from n pairs of inputs: the history goes in front of the
    // block's inputs, output i is the sum over k of
    // taps[k] x (k even ? second[i + k / 2 - 31] : first[i + (k + 1) / 2 - 31]),
    // and the newest inputs become the history. Several outputs at a time,
    // each lane adding its 63 products in tap order. (Reached through the
    // kernel table; processBlock runs the portable lanes.)
    template <class Kit>
    void processBlockLanes (float* first, float* second, float* output, int n) noexcept;

    void processBlock (float* first, float* second, float* output, int n) noexcept;

    // One output from two inputs, the earlier first.
    float process (float first, float second) noexcept;

    void clear() noexcept;

    // Whether the history is all 0: then inputs of 0 give outputs of 0.
    bool silent() const noexcept;
};

template <class Kit>
void HalfbandDecimator::processBlockLanes (float* first, float* second, float* output, int n) noexcept
{
    using Float4 = typename Kit::Float4;
    using Float8 = typename Kit::Float8;

    std::memcpy (first - historyRoom, history[0], sizeof (history[0]));
    std::memcpy (second - historyRoom, history[1], sizeof (history[1]));

    const float* earlier = first - historyRoom;
    const float* later = second - historyRoom;
    const auto inputOfTap = [earlier, later] (int i, int k) noexcept { return k % 2 == 0 ? later + i + k / 2 : earlier + i + (k + 1) / 2; };
    int i = 0;

    // Each output's sum is a chain of 63 additions, so the bulk goes 32
    // outputs at a time: four chains side by side keep the adder busy.
    for (; i + 32 <= n; i += 32)
    {
        Float8 sums[4] = { Float8::zero(), Float8::zero(), Float8::zero(), Float8::zero() };

        for (int k = 0; k < halfbandTapCount; ++k)
        {
            const float* x = inputOfTap (i, k);
            const Float8 tap = Float8::splat (taps[k]);

            for (int j = 0; j < 4; ++j)
                sums[j] = sums[j] + Float8::loadUnaligned (x + 8 * j) * tap;
        }

        for (int j = 0; j < 4; ++j)
            sums[j].storeUnaligned (output + i + 8 * j);
    }

    for (; i + 8 <= n; i += 8)
    {
        Float8 sum = Float8::zero();

        for (int k = 0; k < halfbandTapCount; ++k)
            sum = sum + Float8::loadUnaligned (inputOfTap (i, k)) * Float8::splat (taps[k]);

        sum.storeUnaligned (output + i);
    }

    for (; i + 4 <= n; i += 4)
    {
        Float4 sum = Float4::zero();

        for (int k = 0; k < halfbandTapCount; ++k)
            sum = sum + Float4::loadUnaligned (inputOfTap (i, k)) * Float4::splat (taps[k]);

        sum.storeUnaligned (output + i);
    }

    for (; i < n; ++i)
    {
        float sum = 0.0f;

        for (int k = 0; k < halfbandTapCount; ++k)
            sum = sum + *inputOfTap (i, k) * taps[k];

        output[i] = sum;
    }

    std::memcpy (history[0], first + n - historyRoom, sizeof (history[0]));
    std::memcpy (history[1], second + n - historyRoom, sizeof (history[1]));
}

} // namespace tovalin
