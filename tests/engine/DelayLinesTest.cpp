#include "engine/DelayLine.h"
#include "engine/OnePoleLoss.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace tovalin;

namespace
{
// Writes value n + 100 i in sample n to lane i (reads of a sample come before its write).
DelayLines rampLines (int32_t minimumLength, int samples)
{
    DelayLines lines;
    lines.resize (minimumLength);
    for (int n = 1; n <= samples; ++n)
    {
        const float values[4] = { static_cast<float> (n), static_cast<float> (n + 100), static_cast<float> (n + 200),
                                  static_cast<float> (n + 300) };
        lines.write (values);
    }
    return lines;
}

// Each ring's first three positions are repeated after its end, so that a read
// can take four adjacent values without wrapping.
void expectGuardCopies (const DelayLines& lines)
{
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < DelayLines::guard; ++k)
            ASSERT_EQ (lines.at (i, lines.length + k), lines.at (i, k)) << "lane " << i << " value " << k;
}
} // namespace

TEST (DelayLines, ResizeRoundsUpToAPowerOfTwoAndZeroFills)
{
    const struct { int32_t minimum, length; } cases[] = { { 1, 1 }, { 2, 2 }, { 3, 4 }, { 64, 64 }, { 65, 128 }, { 817, 1024 } };

    DelayLines lines = rampLines (2048, 50);
    for (const auto& c : cases)
    {
        lines.resize (c.minimum);
        EXPECT_EQ (lines.length, c.length) << c.minimum;
        EXPECT_EQ (lines.mask, c.length - 1) << c.minimum;
        EXPECT_EQ (lines.buffer.size(), static_cast<size_t> (4 * (c.length + DelayLines::guard))) << c.minimum;
        EXPECT_EQ (lines.writeIndex, 0) << c.minimum;
        EXPECT_EQ (lines.data, lines.buffer.data());
        for (float v : lines.buffer)
            ASSERT_EQ (v, 0.0f);
    }

    lines.release();
    EXPECT_EQ (lines.buffer.capacity(), 0u);
    EXPECT_EQ (lines.data, nullptr);
}

// The vector step stores whole rows aligned. The largest length comes first,
// while the heap is fresh and hands out such a block on its own pages.
TEST (DelayLines, RowsStartOnTheVectorBoundaryWhateverTheLength)
{
    DelayLines lines;

    for (int32_t minimum : { 16384, 1, 3, 65, 817, 4096, 1000, 70000, 2 })
    {
        lines.resize (minimum);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (lines.data) % vectorAlignment, 0u) << minimum;
    }
}

TEST (DelayLines, IntegerDelayReturnsTheValueWrittenThatManySamplesEarlierInEachLane)
{
    DelayLines lines;
    lines.resize (16);
    std::vector<float> written[4];

    // Three times round the ring, so reads cross the wrap of the index.
    for (int n = 0; n < 48; ++n)
    {
        for (int i = 0; i < 4; ++i)
            for (int d = 2; d <= 14; ++d)
            {
                const float expected = n >= d ? written[i][static_cast<size_t> (n - d)] : 0.0f;
                ASSERT_EQ (lines.read (i, static_cast<float> (d)), expected) << "sample " << n << " lane " << i << " delay " << d;
            }

        float values[4];
        for (int i = 0; i < 4; ++i)
        {
            values[i] = static_cast<float> ((n * 37 + i * 5) % 11) - 5.25f;
            written[i].push_back (values[i]);
        }

        lines.write (values);
        expectGuardCopies (lines);
    }
}

TEST (DelayLines, FractionalReadsFollowARampAndACubic)
{
    // Halfway between taps every weight is a short binary fraction, so the
    // ramp comes back exactly; elsewhere up to rounding.
    const int samples = 40; // wraps a 32-sample ring
    const DelayLines ramp = rampLines (32, samples);
    const float next = static_cast<float> (samples + 1);

    for (int i = 0; i < 4; ++i)
    {
        const float offset = 100.0f * static_cast<float> (i);

        for (float d : { 2.5f, 3.5f, 10.5f, 28.5f })
            EXPECT_EQ (ramp.read (i, d), next + offset - d) << d;

        for (float d : { 2.0f, 2.1f, 2.75f, 5.3f, 17.9f, 28.99f })
            EXPECT_NEAR (ramp.read (i, d), next + offset - d, 1.0e-4f) << d;
    }

    // Third-order interpolation reproduces any cubic.
    const auto cubic = [] (double t) { return 0.001 * t * t * t - 0.05 * t * t + 0.3 * t - 2.0; };
    DelayLines lines;
    lines.resize (32);
    for (int n = 1; n <= 20; ++n)
    {
        const auto v = static_cast<float> (cubic (n));
        const float values[4] = { v, -v, v, -v };
        lines.write (values);
    }

    for (float d : { 2.2f, 4.6f, 9.05f, 15.5f })
    {
        EXPECT_NEAR (lines.read (0, d), cubic (21.0 - d), 1.0e-5) << d;
        EXPECT_NEAR (lines.read (3, d), -cubic (21.0 - d), 1.0e-5) << d;
    }
}

TEST (DelayLines, TinyValuesAreStoredAsZero)
{
    DelayLines lines;
    lines.resize (8);
    const float in[4] = { 9.0e-16f, -9.0e-16f, 2.0e-15f, -3.0e-15f };
    const float stored[4] = { 0.0f, 0.0f, 2.0e-15f, -3.0e-15f };

    lines.write (in);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (lines.newest (i), stored[i]) << in[i];
}

TEST (OnePoleLosses, SmoothScaleAndFlushTheirStates)
{
    OnePoleLosses loss;
    loss.pole[1] = 0.75f;
    loss.gain[1] = 0.5f;
    EXPECT_EQ (loss.process (1, 1.0f), 0.125f);  // state 0.25
    EXPECT_EQ (loss.process (1, 1.0f), 0.21875f); // state 0.4375
    EXPECT_EQ (loss.state[0], 0.0f);              // the other strings' losses are untouched

    loss.state[1] = 1.0e-15f;
    EXPECT_EQ (loss.process (1, 0.0f), 0.0f); // 7.5e-16 decays to an exact zero
    EXPECT_EQ (loss.state[1], 0.0f);
}
