#pragma once

#include <cstdint>

namespace tovalin
{

constexpr int halfbandTapCount = 63;

// Kaiser-windowed (beta 8) half-band low-pass, normalised to unit gain at 0 Hz.
void designHalfbandFir (float (&taps)[halfbandTapCount]) noexcept;

// Turns two internal-rate samples into one base-rate sample.
struct HalfbandDecimator
{
    float taps[halfbandTapCount] = {};
    float history[2 * halfbandTapCount] = {}; // every sample stored twice, 63 apart
    int32_t writeIndex = 0;

    float process (float first, float second) noexcept;

    // Stores the two samples; returns the window of the 63 newest, oldest first.
    const float* push (float first, float second) noexcept;
};

// The two channels at once: exactly left.process and right.process, with the
// two sums, each in tap order, interleaved so that neither waits for the other.
void decimatePair (HalfbandDecimator& left, HalfbandDecimator& right, float leftFirst, float leftSecond,
                   float rightFirst, float rightSecond, float& leftOut, float& rightOut) noexcept;

} // namespace tovalin
