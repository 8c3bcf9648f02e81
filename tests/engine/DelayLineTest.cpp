#include "engine/DelayLine.h"
#include "engine/OnePoleLoss.h"

#include <gtest/gtest.h>

using namespace tovalin;

namespace
{
// Writes value n in sample n (reads of a sample come before its write).
DelayLine rampLine (int32_t minimumLength, int samples)
{
    DelayLine line;
    line.resize (minimumLength);
    for (int n = 1; n <= samples; ++n)
        line.write (static_cast<float> (n));
    return line;
}
} // namespace

TEST (DelayLine, ResizeRoundsUpToAPowerOfTwoAndZeroFills)
{
    const struct { int32_t minimum, length; } cases[] = { { 1, 1 }, { 2, 2 }, { 3, 4 }, { 64, 64 }, { 65, 128 }, { 817, 1024 } };

    for (const auto& c : cases)
    {
        DelayLine line;
        line.buffer.assign (5000, 1.0f);
        line.writeIndex = 17;
        line.resize (c.minimum);
        EXPECT_EQ (static_cast<int32_t> (line.buffer.size()), c.length) << c.minimum;
        EXPECT_EQ (line.mask, c.length - 1) << c.minimum;
        EXPECT_EQ (line.writeIndex, 0) << c.minimum;
        for (float v : line.buffer)
            ASSERT_EQ (v, 0.0f);
    }
}

TEST (DelayLine, IntegerDelayReturnsTheValueWrittenThatManySamplesEarlier)
{
    DelayLine line;
    line.resize (16);
    std::vector<float> written;

    // Three times round the ring, so reads cross the wrap of the index.
    for (int n = 0; n < 48; ++n)
    {
        for (int d = 2; d <= 14; ++d)
        {
            const float expected = n >= d ? written[static_cast<size_t> (n - d)] : 0.0f;
            ASSERT_EQ (line.readLagrange3 (static_cast<float> (d)), expected) << "sample " << n << " delay " << d;
        }

        const float value = static_cast<float> ((n * 37) % 11) - 5.25f;
        line.write (value);
        written.push_back (value);
    }
}

TEST (DelayLine, FractionalReadsFollowARampAndACubic)
{
    // Halfway between taps every weight is a short binary fraction, so the
    // ramp comes back exactly; elsewhere up to rounding.
    const int samples = 40; // wraps a 32-sample ring
    const DelayLine ramp = rampLine (32, samples);
    const float next = static_cast<float> (samples + 1);

    for (float d : { 2.5f, 3.5f, 10.5f, 28.5f })
        EXPECT_EQ (ramp.readLagrange3 (d), next - d) << d;

    for (float d : { 2.0f, 2.1f, 2.75f, 5.3f, 17.9f, 28.99f })
        EXPECT_NEAR (ramp.readLagrange3 (d), next - d, 2.0e-5f) << d;

    // Third-order interpolation reproduces any cubic.
    const auto cubic = [] (double t) { return 0.001 * t * t * t - 0.05 * t * t + 0.3 * t - 2.0; };
    DelayLine line;
    line.resize (32);
    for (int n = 1; n <= 20; ++n)
        line.write (static_cast<float> (cubic (n)));

    for (float d : { 2.2f, 4.6f, 9.05f, 15.5f })
        EXPECT_NEAR (line.readLagrange3 (d), cubic (21.0 - d), 1.0e-5) << d;
}

TEST (DelayLine, TinyValuesAreStoredAsZero)
{
    DelayLine line;
    line.resize (8);
    const struct { float in, stored; } cases[] = { { 9.0e-16f, 0.0f }, { -9.0e-16f, 0.0f }, { 2.0e-15f, 2.0e-15f }, { -3.0e-15f, -3.0e-15f } };

    for (const auto& c : cases)
    {
        line.write (c.in);
        EXPECT_EQ (line.buffer[static_cast<size_t> (line.writeIndex)], c.stored) << c.in;
    }
}

TEST (OnePoleLoss, SmoothsScalesAndFlushesItsState)
{
    OnePoleLoss loss { 0.75f, 0.5f, 0.0f };
    EXPECT_EQ (loss.process (1.0f), 0.125f);  // state 0.25
    EXPECT_EQ (loss.process (1.0f), 0.21875f); // state 0.4375

    loss.state = 1.0e-15f;
    EXPECT_EQ (loss.process (0.0f), 0.0f); // 7.5e-16 decays to an exact zero
    EXPECT_EQ (loss.state, 0.0f);
}
