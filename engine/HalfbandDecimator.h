#pragma once

#include <cstdint>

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

    // Puts the history in front of the block's inputs; afterwards takes the
    // newest inputs as the history. In between, output i is
    // sum over k of taps[k] x (k even ? second[i + k / 2 - 31] : first[i + (k + 1) / 2 - 31]).
    void beginBlock (float* first, float* second) const noexcept;
    void endBlock (const float* first, const float* second, int n) noexcept;

    // n outputs from n pairs of inputs (the portable loop).
    void processBlock (float* first, float* second, float* output, int n) noexcept;

    // One output from two inputs, the earlier first.
    float process (float first, float second) noexcept;

    void clear() noexcept;

    // Whether the history is all 0: then inputs of 0 give outputs of 0.
    bool silent() const noexcept;
};

} // namespace tovalin
