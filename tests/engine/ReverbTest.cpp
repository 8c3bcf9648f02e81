#include "engine/Random.h"
#include "engine/Reverb.h"

#include <gtest/gtest.h>

#include <cmath>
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
