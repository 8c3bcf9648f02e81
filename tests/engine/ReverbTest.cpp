#include "engine/Random.h"
#include "engine/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

using namespace tovalin;

namespace
{
// "room" as the engine maps it onto size, decay time and damping.
void setRoom (Reverb& reverb, float room) { reverb.setParameters (0.5f + 1.3f * room, 0.8f + 2.7f * room, 0.45f); }

bool lineIsSilent (const Reverb::Line& line)
{
    for (float x : line.buffer)
        if (x != 0.0f)
            return false;
    return true;
}

// Energy of the wet output between two times after an impulse into both inputs.
double tailEnergy (Reverb& reverb, double fromSeconds, double toSeconds)
{
    const auto rate = static_cast<double> (reverb.sampleRate);
    double energy = 0.0;
    for (int n = 0; n < static_cast<int> (toSeconds * rate); ++n)
    {
        float left = n == 0 ? 1.0f : 0.0f, right = left;
        reverb.processSample (left, right, 1.0f);
        if (n >= static_cast<int> (fromSeconds * rate))
            energy += static_cast<double> (left) * left + static_cast<double> (right) * right;
    }
    return energy;
}
} // namespace

TEST (Reverb, BuffersAreSizedOnceForTheLargestRoom)
{
    struct Case
    {
        float rate;
        uint32_t allpassDelays[4];
        size_t allpassSizes[4];
        size_t lineSizes[8];
    };

    const Case cases[] = {
        { 48000.0f, { 228, 172, 254, 140 }, { 234, 178, 260, 146 }, { 3016, 3650, 3996, 4552, 5109, 5743, 6530, 7029 } },
        // Tiny rates still get working buffers: a delay of 2 rounds its buffer up to 4 + 4.
        { 1000.0f, { 4, 3, 5, 2 }, { 10, 9, 11, 8 }, { 74, 87, 95, 106, 118, 131, 147, 158 } },
    };

    for (const auto& c : cases)
    {
        const Reverb reverb (c.rate);
        for (int i = 0; i < Reverb::allpassCount; ++i)
        {
            EXPECT_EQ (reverb.allpasses[i].delay, c.allpassDelays[i]) << c.rate << " allpass " << i;
            EXPECT_EQ (reverb.allpasses[i].buffer.size(), c.allpassSizes[i]) << c.rate << " allpass " << i;
        }
        for (int i = 0; i < Reverb::lineCount; ++i)
            EXPECT_EQ (reverb.lines[i].buffer.size(), c.lineSizes[i]) << c.rate << " line " << i;

        // The largest room's longest read stays inside its line.
        Reverb largest (c.rate);
        largest.setParameters (2.0f, 2.0f, 0.5f);
        for (int i = 0; i < Reverb::lineCount; ++i)
            EXPECT_LE (largest.delaySamples[i], static_cast<float> (largest.lines[i].buffer.size() - 3)) << c.rate << " line " << i;
    }
}

TEST (Reverb, ParametersAreClampedToTheirRanges)
{
    Reverb reverb (48000.0f), limit (48000.0f);

    setRoom (reverb, 1.0f); // size 1.8, 3.5 s
    EXPECT_NEAR (reverb.delaySamples[7], 6315.84f, 0.01f);
    EXPECT_NEAR (reverb.lineGain[7], std::pow (10.0, -3.0 * 6315.84 / (48000.0 * 3.5)), 1.0e-6);
    EXPECT_NEAR (reverb.dampCoef, 1.0 - std::exp (-2.0 * 3.141592653589793 * 10575.0 / 48000.0), 1.0e-6);

    struct Case
    {
        float size, decay, damping;       // out of range
        float sizeLimit, decayLimit, dampingLimit;
    };

    for (const Case c : { Case { 5.0f, 2.0f, 0.5f, 2.0f, 2.0f, 0.5f }, Case { 0.1f, 2.0f, 0.5f, 0.3f, 2.0f, 0.5f },
                          Case { 1.0f, 0.01f, 0.5f, 1.0f, 0.1f, 0.5f }, Case { 1.0f, -3.0f, 0.5f, 1.0f, 0.1f, 0.5f },
                          Case { 1.0f, 2.0f, 4.0f, 1.0f, 2.0f, 1.0f } })
    {
        reverb.setParameters (c.size, c.decay, c.damping);
        limit.setParameters (c.sizeLimit, c.decayLimit, c.dampingLimit);
        for (int i = 0; i < Reverb::lineCount; ++i)
        {
            EXPECT_EQ (reverb.delaySamples[i], limit.delaySamples[i]) << c.size << ", " << c.decay;
            EXPECT_EQ (reverb.lineGain[i], limit.lineGain[i]) << c.size << ", " << c.decay;
        }
        EXPECT_EQ (reverb.dampCoef, limit.dampCoef) << c.damping;
    }
}

TEST (Reverb, LeftImpulseFeedsTheEvenLinesAndReachesTheOddOnesOnlyThroughFeedback)
{
    Reverb reverb (48000.0f);
    setRoom (reverb, 0.0f); // size 0.5: line 0 reads about 751 samples back, line 1 about 910

    float left = 1.0f, right = 0.0f;
    reverb.processSample (left, right, 1.0f);

    // Through both left diffusers: 1 -> -0.6 -> 0.36, half of it into each even line.
    for (int i = 0; i < Reverb::lineCount; ++i)
        EXPECT_FLOAT_EQ (reverb.lines[i].buffer[0], i % 2 == 0 ? 0.18f : 0.0f) << i;

    // Until line 0 has carried the impulse round, the odd lines and the right
    // output stay exactly silent.
    int firstOddLineSound = -1, firstRightSound = -1;
    for (int n = 1; n < 4000; ++n)
    {
        left = right = 0.0f;
        reverb.processSample (left, right, 1.0f);

        if (firstRightSound < 0 && right != 0.0f)
            firstRightSound = n;
        if (firstOddLineSound < 0)
            for (int i = 1; i < Reverb::lineCount; i += 2)
                if (! lineIsSilent (reverb.lines[i]))
                    firstOddLineSound = n;
    }

    EXPECT_GE (firstOddLineSound, 740);
    EXPECT_LE (firstOddLineSound, 760);
    EXPECT_GT (firstRightSound, firstOddLineSound + 900); // then through an odd line
}

TEST (Reverb, ClearSilencesTheTailAtOnceAndKeepsTheSettings)
{
    Reverb reverb (44100.0f);
    setRoom (reverb, 0.7f);
    uint32_t noise = 99u;

    for (int n = 0; n < 20000; ++n)
    {
        float left = nextBipolar (noise), right = nextBipolar (noise);
        reverb.processSample (left, right, 0.5f);
    }

    uint32_t indices[Reverb::lineCount];
    for (int i = 0; i < Reverb::lineCount; ++i)
        indices[i] = reverb.lines[i].writeIndex;
    const float gain = reverb.lineGain[3], delay = reverb.delaySamples[3];

    reverb.clear();

    for (int i = 0; i < Reverb::lineCount; ++i)
        EXPECT_EQ (reverb.lines[i].writeIndex, indices[i]);
    EXPECT_EQ (reverb.lineGain[3], gain);
    EXPECT_EQ (reverb.delaySamples[3], delay);

    for (int n = 0; n < 20000; ++n)
    {
        float left = 0.0f, right = 0.0f;
        reverb.processSample (left, right, 1.0f);
        ASSERT_EQ (left, 0.0f) << n;
        ASSERT_EQ (right, 0.0f) << n;
    }
}

TEST (Reverb, LargerRoomsRingLongerAndFallSixtyDecibelsInTheirDecayTime)
{
    double previous = 0.0;
    for (float room : { 0.0f, 0.5f, 1.0f })
    {
        Reverb reverb (48000.0f);
        setRoom (reverb, room);
        const double energy = tailEnergy (reverb, 1.0, 2.0);
        EXPECT_GT (energy, 4.0 * previous) << room;
        previous = energy;
    }

    // Room 1 decays in 3.5 s: the level 3.5 s later is about 60 dB lower (a
    // little more, since the damping also takes the highs).
    Reverb reverb (48000.0f);
    setRoom (reverb, 1.0f);
    const double rate = 48000.0;
    std::vector<double> energy (6, 0.0);
    for (int n = 0; n < static_cast<int> (5.5 * rate); ++n)
    {
        float left = n == 0 ? 1.0f : 0.0f, right = left;
        reverb.processSample (left, right, 1.0f);
        const double t = n / rate;
        const double e = static_cast<double> (left) * left + static_cast<double> (right) * right;
        if (t >= 1.0 && t < 1.5)
            energy[0] += e;
        if (t >= 4.5 && t < 5.0)
            energy[1] += e;
    }
    const double dropDb = 10.0 * std::log10 (energy[0] / energy[1]);
    EXPECT_GT (dropDb, 57.0);
    EXPECT_LT (dropDb, 70.0);
}

TEST (Reverb, LargestRoomStaysStableAt192kHz)
{
    Reverb reverb (192000.0f);
    setRoom (reverb, 1.0f);
    uint32_t noise = 7u;

    double early = 0.0, late = 0.0, peak = 0.0;
    for (int n = 0; n < 192000 * 8; ++n)
    {
        float left = n < 192000 ? nextBipolar (noise) : 0.0f;
        float right = n < 192000 ? nextBipolar (noise) : 0.0f;
        reverb.processSample (left, right, 1.0f);
        ASSERT_TRUE (std::isfinite (left) && std::isfinite (right)) << n;
        peak = std::max (peak, static_cast<double> (std::max (std::abs (left), std::abs (right))));
        const double e = static_cast<double> (left) * left + static_cast<double> (right) * right;
        if (n >= 192000 && n < 192000 * 2)
            early += e;
        if (n >= 192000 * 7)
            late += e;
    }

    EXPECT_LT (peak, 20.0);
    EXPECT_LT (late, early * 1.0e-8); // six seconds later: well past -60 dB
}

TEST (Reverb, CubicReadReturnsPastSamplesAndInterpolatesLines)
{
    Reverb::Line line;
    line.buffer.assign (16, 0.0f);
    for (int n = 0; n < 21; ++n) // a ramp, newest value 20, wrapped round the buffer
    {
        line.buffer[line.writeIndex] = static_cast<float> (n);
        line.writeIndex = (line.writeIndex + 1) % 16;
    }

    // Delay d reads the value written d samples ago (20 is 1 sample ago).
    EXPECT_EQ (readCubicInterpolated (line, 2.0f), 19.0f);
    EXPECT_EQ (readCubicInterpolated (line, 7.0f), 14.0f);
    EXPECT_NEAR (readCubicInterpolated (line, 4.25f), 16.75f, 1.0e-5f); // exact on straight lines
    EXPECT_NEAR (readCubicInterpolated (line, 9.5f), 11.5f, 1.0e-5f);

    // Delays are held to [2, length - 3].
    EXPECT_EQ (readCubicInterpolated (line, 0.0f), 19.0f);
    EXPECT_EQ (readCubicInterpolated (line, -5.0f), 19.0f);
    EXPECT_EQ (readCubicInterpolated (line, 13.0f), 8.0f);
    EXPECT_EQ (readCubicInterpolated (line, 500.0f), 8.0f);
}

namespace
{
// The same bits, or NaN in both (a NaN's payload may depend on which operand
// the compiler put first).
bool sameValue (float a, float b) { return std::memcmp (&a, &b, sizeof (a)) == 0 || (std::isnan (a) && std::isnan (b)); }

bool sameValues (const float* a, const float* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (! sameValue (a[i], b[i]))
            return false;
    return true;
}

::testing::AssertionResult sameRoom (const Reverb& a, const Reverb& b)
{
    for (int i = 0; i < Reverb::lineCount; ++i)
        if (a.lines[i].writeIndex != b.lines[i].writeIndex
            || ! sameValues (a.lines[i].buffer.data(), b.lines[i].buffer.data(), a.lines[i].buffer.size())
            || ! sameValue (a.dampState[i], b.dampState[i]))
            return ::testing::AssertionFailure() << "line " << i;

    for (int i = 0; i < Reverb::allpassCount; ++i)
        if (a.allpasses[i].writeIndex != b.allpasses[i].writeIndex
            || ! sameValues (a.allpasses[i].buffer.data(), b.allpasses[i].buffer.data(), a.allpasses[i].buffer.size()))
            return ::testing::AssertionFailure() << "diffuser " << i;

    if (a.silence.samples != b.silence.samples)
        return ::testing::AssertionFailure() << "silent samples " << a.silence.samples << " vs " << b.silence.samples;

    return ::testing::AssertionSuccess();
}

// Noise bursts with gaps of exact silence (of both signs), values that the
// diffusers flush, long silences in which the room falls silent, and, when
// asked, one infinite sample.
float roomTestInput (int n, uint32_t& noise, bool withInfinity)
{
    const int phase = n % 2400;
    const float x = nextBipolar (noise);

    if (withInfinity && n == 700)
        return INFINITY;
    if (phase < 300)
        return 0.5f * x;
    if (phase < 340)
        return phase % 2 == 0 ? 0.0f : -0.0f;
    if (phase < 380)
        return 1.0e-17f * x;
    if (phase < 500)
        return 0.3f * x;
    return 0.0f;
}
} // namespace

// processBlock against processSample one sample after another, a silent room
// skipped: the outputs and every state agree bit for bit. The rates set how
// the blocks split: at 48 kHz every read lies further back than a block, at
// 44.1 kHz the shortest diffuser (129 samples) splits the largest blocks, at
// 1 kHz every block goes in stretches of a few samples, and at 100 Hz the
// diffusers' delays are 0 and the lines' 2, so every stretch is one sample.
// The rings wrap round many times, the room changes size between blocks, and
// it falls silent and wakes again.
TEST (Reverb, ABlockGivesWhatSampleBySampleGives)
{
    const int blockSizes[] = { 1, 7, 64, 3, 256, 97, 8, 5, 256, 200 };

    for (const float rate : { 48000.0f, 44100.0f, 1000.0f, 100.0f })
        for (const bool withInfinity : { false, true })
        {
            SCOPED_TRACE (::testing::Message() << rate << " Hz" << (withInfinity ? ", infinite input" : ""));
            Reverb byBlocks (rate), bySamples (rate);
            uint32_t noise = 5u;
            int n = 0, fellSilent = 0;

            for (int block = 0; n < 24000; ++block)
            {
                if (block % 9 == 0)
                {
                    const float size = 0.3f + 0.1f * static_cast<float> (block % 17), decay = rate < 2000.0f ? 0.1f : 0.4f;
                    byBlocks.setParameters (size, decay, 0.45f);
                    bySamples.setParameters (size, decay, 0.45f);
                }

                const int count = blockSizes[block % std::size (blockSizes)];
                float left[Reverb::blockCapacity], right[Reverb::blockCapacity];
                float expectedLeft[Reverb::blockCapacity], expectedRight[Reverb::blockCapacity];

                for (int i = 0; i < count; ++i, ++n)
                {
                    left[i] = expectedLeft[i] = roomTestInput (n, noise, withInfinity);
                    right[i] = expectedRight[i] = i % 5 == 0 ? -left[i] : 0.7f * left[i];

                    if (expectedLeft[i] == 0.0f && expectedRight[i] == 0.0f && bySamples.silent())
                    {
                        expectedLeft[i] = expectedLeft[i] + 0.0f;
                        expectedRight[i] = expectedRight[i] + 0.0f;
                        ++fellSilent;
                    }
                    else
                    {
                        bySamples.processSample (expectedLeft[i], expectedRight[i], 0.8f);
                    }
                }

                byBlocks.processBlock (left, right, count, 0.8f);

                ASSERT_TRUE (sameValues (left, expectedLeft, static_cast<size_t> (count))) << "block " << block;
                ASSERT_TRUE (sameValues (right, expectedRight, static_cast<size_t> (count))) << "block " << block;
                ASSERT_TRUE (sameRoom (byBlocks, bySamples)) << "block " << block;
            }

            // The test reached what it is meant to cover.
            EXPECT_EQ (fellSilent > 0, ! withInfinity && rate < 2000.0f);
        }
}
