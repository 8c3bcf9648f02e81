#include "engine/InstructionSetTests.h"
#include "engine/BowedStrings.h"
#include "engine/EngineKernels.h"
#include "engine/EngineTestSupport.h"
#include "engine/StringWaveguides.h"
#include "engine/TestSetUp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace tovalin;

namespace
{
// The four strings tuned to their open strings at A = 440 Hz, the way the
// engine tunes them on its first parameter update, stepped with the kernels
// of the given instruction set.
struct TunedStrings
{
    explicit TunedStrings (double hostRate = 48000.0, InstructionSet set = bench::chosenInstructionSet())
        : kernels (engineKernels (set))
    {
        strings.prepare (hostRate < 80000.0 ? 2.0 * hostRate : hostRate);
        strings.tune (440.0f);
    }

    // The waveguides themselves, which most tests here drive directly, and
    // as the strings show them.
    StringWaveguides& w() { return TestSetUp::of (strings).waveguides; }
    const StringWaveguides& waveguides() const { return strings.view().waveguides; }

    // One sample: string i gets these inputs, the other strings none. Returns
    // string i's bridge wave.
    float step (int i, float bowVelocity, float force, float blend, bool idealSticking, float graininess, float bodyInput)
    {
        StringWaveguides::Inputs in;
        in.bowVelocity[i] = bowVelocity;
        in.force[i] = force;
        in.blend[i] = blend;
        in.idealSticking[i] = idealSticking ? -1 : 0;
        in.graininess[i] = graininess;
        in.bodyInput[i] = bodyInput;
        w().process (in, kernels);
        return w().bridgeWave[i];
    }

    BowedStrings strings;
    const EngineKernels* kernels;
};

double phaseDelay (float pole, double frequency, double rate)
{
    const double w = 6.283185307179586 * frequency / rate;
    const double a = pole;
    return std::atan2 (a * std::sin (w), 1.0 - a * std::cos (w)) / w;
}

DelayLines StringWaveguides::* const allLines[] = {
    &StringWaveguides::bridgeLine, &StringWaveguides::hairLineForward, &StringWaveguides::hairLineBack, &StringWaveguides::fingerLineOut,
    &StringWaveguides::fingerLineBack, &StringWaveguides::nutLine, &StringWaveguides::torsionBridgeLine, &StringWaveguides::torsionFingerLine,
};

OnePoleLosses StringWaveguides::* const allLosses[] = {
    &StringWaveguides::bridgeLoss, &StringWaveguides::nutLoss, &StringWaveguides::fingerLossBack,
    &StringWaveguides::fingerLossOut, &StringWaveguides::torsionBridgeLoss, &StringWaveguides::torsionFingerLoss,
};

bool isSilent (const StringWaveguides& s)
{
    for (auto line : allLines)
        for (float v : (s.*line).buffer)
            if (v != 0.0f)
                return false;

    for (int i = 0; i < 4; ++i)
        if (s.activity (i) != 0.0f || s.bridgeLoss.state[i] != 0.0f || s.fingerLossOut.state[i] != 0.0f
            || s.torsionBridgeLoss.state[i] != 0.0f || s.torsionFingerLoss.state[i] != 0.0f)
            return false;

    return true;
}

// Period in samples of the strongest repetition between 0.85 and 1.15 times
// the expected period, refined by a parabola through the correlation peak.
double measuredPeriod (const std::vector<float>& x, double expected)
{
    const int low = static_cast<int> (0.85 * expected);
    const int high = static_cast<int> (1.15 * expected) + 1;
    const int n = static_cast<int> (x.size()) - high - 1;

    const auto correlation = [&] (int lag)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i + lag)];
        return sum;
    };

    std::vector<double> r;
    for (int lag = low - 1; lag <= high + 1; ++lag)
        r.push_back (correlation (lag));

    size_t best = 1;
    for (size_t k = 1; k + 1 < r.size(); ++k)
        if (r[k] > r[best])
            best = k;

    const double offset = 0.5 * (r[best - 1] - r[best + 1]) / (r[best - 1] - 2.0 * r[best] + r[best + 1]);
    return static_cast<double> (low - 1) + static_cast<double> (best) + offset;
}
} // namespace

TEST (StringWaveguides, PrepareSizesEveryLineForTheInternalRate)
{
    const struct { double rate; int32_t lengths[8]; } cases[] = {
        { 88200.0, { 512, 128, 128, 1024, 1024, 1024, 512, 1024 } },
        { 96000.0, { 512, 128, 128, 1024, 1024, 1024, 512, 1024 } },
        { 192000.0, { 1024, 256, 256, 2048, 2048, 2048, 1024, 2048 } },
        { 44100.0, { 256, 64, 64, 512, 512, 512, 256, 512 } },
    };

    // The strings re-prepared from rate to rate: each time the lines grow or
    // shrink and come back empty, whatever they held.
    StringWaveguides s;
    for (const auto& c : cases)
    {
        for (auto line : allLines)
            if (! (s.*line).buffer.empty())
            {
                (s.*line).write ({ 0.5f, 0.5f, 0.5f, 0.5f });
                (s.*line).write ({ 0.25f, 0.25f, 0.25f, 0.25f });
            }

        s.prepare (c.rate);
        EXPECT_EQ (s.sampleRate, c.rate);

        for (int k = 0; k < 8; ++k)
        {
            const DelayLines& line = s.*allLines[k];
            EXPECT_EQ (line.length, c.lengths[k]) << c.rate << " line " << k;
            EXPECT_EQ (line.writeIndex, 0);
        }

        EXPECT_TRUE (isSilent (s)) << c.rate;
    }

    s.release();
    for (auto line : allLines)
        EXPECT_EQ ((s.*line).buffer.capacity(), 0u);
}

TEST (StringWaveguides, TuningDelaysCloseTheLoopAndFitTheirLines)
{
    // Host rates whose internal rates are 44.1, 96 and 192 kHz.
    for (double hostRate : { 22050.0, 48000.0, 192000.0 })
    {
        TunedStrings strings (hostRate);
        auto& s = strings.w();
        const double fs = s.sampleRate;

        for (int i = 0; i < 4; ++i)
        {
            for (float bow : { 0.025f, 0.08f, 0.2f, 0.27f })
                for (float stop : { 0.0f, 1.2f, 100.0f })
                    for (int semitone = 0; semitone <= 48; ++semitone)
                    {
                        const float f = s.tunedOpenFrequency[i] * std::pow (2.0f, static_cast<float> (semitone) / 12.0f);
                        s.bowPosition[i] = bow;
                        s.setFrequency (i, f, stop);

                        const auto where = [&] { return ::testing::Message() << fs << " Hz, string " << i << ", bow " << bow << ", stop " << stop << ", +" << semitone; };
                        const bool open = stop <= 0.0f || semitone == 0;
                        EXPECT_EQ (s.fingerStop[i], open ? 0.0f : stop) << where();

                        const struct { float delay; const DelayLines& line; const LaneTaps& taps; } reads[] = {
                            { s.bridgeDelay[i], s.bridgeLine, s.memo.bridgeTaps },    { s.hairDelay[i], s.hairLineForward, s.memo.hairTaps },
                            { s.fingerDelay[i], s.fingerLineOut, s.memo.fingerTaps }, { s.nutDelay[i], s.nutLine, s.memo.nutTaps },
                            { s.torsionBridgeDelay[i], s.torsionBridgeLine, s.memo.torsionBridgeTaps },
                            { s.torsionFingerDelay[i], s.torsionFingerLine, s.memo.torsionFingerTaps },
                        };
                        for (const auto& r : reads)
                        {
                            EXPECT_GE (r.delay, 2.0f) << where();
                            // The oldest of the four taps must not have been overwritten yet.
                            EXPECT_LE (r.delay, static_cast<float> (r.line.length) - 2.0f) << where();
                            // The read weights follow the tuning.
                            EXPECT_EQ (r.taps.delay[i], r.delay) << where();
                        }

                        // The finger lines only run short high up the E string's
                        // neighbours; within two octaves the loop must close.
                        if (semitone <= 24)
                            ASSERT_GT (s.fingerDelay[i], 2.0f) << where();

                        if (s.fingerDelay[i] <= 2.0f)
                            continue;

                        const double pdBridge = phaseDelay (s.bridgeLoss.pole[i], f, fs);
                        const double transverse = s.bridgeDelay[i] + pdBridge + 2.0 * s.hairDelay[i] + 2.0 * s.fingerDelay[i];

                        if (open)
                            EXPECT_NEAR (transverse + s.nutDelay[i] + phaseDelay (s.nutLoss.pole[i], f, fs), s.openPeriod[i], 2.0e-3) << where();
                        else
                            EXPECT_NEAR (transverse + phaseDelay (s.fingerLossBack.pole[i], f, fs), fs / f, 2.0e-3) << where();
                    }
        }
    }
}

// setFrequency reuses a loss's phase delay while the pole and the pitch stay
// the same, and a delay's read weights while the delay stays the same; every
// retuning must still give exactly the delays and weights that a string
// tuned once to the same state has, whatever changed in between.
TEST (StringWaveguides, RetuningGivesTheDelaysOfAFreshTuning)
{
    TunedStrings retuned;
    auto& s = retuned.w();
    const int i = 0;
    const float open = s.tunedOpenFrequency[i];

    const struct
    {
        float frequency, stop, bow, bridgePole, fingerPole;
    } steps[] = {
        { 1.3f * open, 100.0f, 0.08f, 0.2f, 0.3f },  // a stopped note
        { 1.3f * open, 100.0f, 0.12f, 0.2f, 0.3f },  // the bow moves, the pitch stays
        { 1.3f * open, 100.0f, 0.12f, 0.25f, 0.3f }, // a new bridge pole at the same pitch
        { 1.3f * open, 100.0f, 0.12f, 0.25f, 0.1f }, // a new finger pole at the same pitch
        { 1.3f * open, 0.0f, 0.12f, 0.25f, 0.1f },   // the finger lifts: open, the finger pole unused
        { 1.3001f * open, 100.0f, 0.12f, 0.25f, 0.1f }, // a vibrato step, the finger back
        { 1.3f * open, 100.0f, 0.12f, 0.25f, 0.1f },    // and back to the earlier pitch
    };

    for (const auto& step : steps)
    {
        TunedStrings fresh;
        for (auto* w : { &s, &fresh.w() })
        {
            w->bowPosition[i] = step.bow;
            w->bridgeLoss.pole[i] = step.bridgePole;
            w->fingerLossBack.pole[i] = step.fingerPole;
            w->setFrequency (i, step.frequency, step.stop);
        }

        const auto& f = fresh.w();
        const auto where = [&] { return ::testing::Message() << step.frequency << " Hz, stop " << step.stop << ", bow " << step.bow
                                                              << ", poles " << step.bridgePole << " " << step.fingerPole; };
        EXPECT_EQ (s.bridgeDelay[i], f.bridgeDelay[i]) << where();
        EXPECT_EQ (s.nutDelay[i], f.nutDelay[i]) << where();
        EXPECT_EQ (s.fingerDelay[i], f.fingerDelay[i]) << where();
        EXPECT_EQ (s.hairDelay[i], f.hairDelay[i]) << where();
        EXPECT_EQ (s.relativeBowPosition[i], f.relativeBowPosition[i]) << where();

        // and the read weights of every delay, moved or not, are those of the delay
        const struct { const float* delay; const LaneTaps& taps; } reads[] = {
            { s.bridgeDelay, s.memo.bridgeTaps }, { s.hairDelay, s.memo.hairTaps }, { s.fingerDelay, s.memo.fingerTaps }, { s.nutDelay, s.memo.nutTaps },
            { s.torsionBridgeDelay, s.memo.torsionBridgeTaps }, { s.torsionFingerDelay, s.memo.torsionFingerTaps },
        };
        for (const auto& r : reads)
        {
            LaneTaps expected;
            expected.set (i, r.delay[i]);
            EXPECT_EQ (r.taps.offset[i], expected.offset[i]) << where() << ", delay " << r.delay[i];
            for (int t = 0; t < 4; ++t)
                EXPECT_EQ (r.taps.weight[t][i], expected.weight[t][i]) << where() << ", delay " << r.delay[i] << ", tap " << t;
        }
    }
}

TEST (StringWaveguides, BelowOrAtTheOpenPitchTheStringIsOpen)
{
    TunedStrings strings;
    auto& s = strings.w();
    const int i = 1;
    const float open = s.tunedOpenFrequency[i];
    const auto values = [&] { return std::vector<float> { s.bridgeDelay[i], s.hairDelay[i], s.fingerDelay[i], s.nutDelay[i],
                                                          s.torsionBridgeDelay[i], s.torsionFingerDelay[i], s.relativeBowPosition[i] }; };

    s.setFrequency (i, open, 0.0f);
    const auto expected = values();
    const float nutPhase = static_cast<float> (phaseDelay (s.nutLoss.pole[i], open, s.sampleRate));
    EXPECT_EQ (s.nutDelay[i], std::max (4.0f - nutPhase, 2.0f));

    // A downward bend, or a finger within 0.1 % of the open length, still
    // sounds the open string with a transparent junction.
    for (float f : { 0.9f * open, 0.5f * open, 1.0005f * open })
    {
        s.setFrequency (i, f, 100.0f);
        EXPECT_EQ (s.fingerStop[i], 0.0f) << f;
        EXPECT_NEAR (s.nutDelay[i], std::max (4.0f - static_cast<float> (phaseDelay (s.nutLoss.pole[i], f, s.sampleRate)), 2.0f), 1.0e-6f) << f;

        if (f < open)
        {
            const auto got = values();
            for (int k = 0; k < 7; ++k)
                EXPECT_NEAR (got[static_cast<size_t> (k)], expected[static_cast<size_t> (k)], 0.05f) << f << " value " << k; // only the filters' phase differs
        }
    }

    s.setFrequency (i, 1.002f * open, 100.0f);
    EXPECT_EQ (s.fingerStop[i], 100.0f);
    s.setFrequency (i, 1.5f * open, -3.0f);
    EXPECT_EQ (s.fingerStop[i], 0.0f);
}

TEST (StringWaveguides, PluckedStringSoundsAtItsTuning)
{
    const struct { int string; float frequency, stop, sounding; } cases[] = {
        { 2, 523.25f, 100.0f, 523.25f },
        { 1, 0.0f, 0.0f, 0.0f },        // open D
        { 0, 180.0f, 100.0f, 0.0f },    // below the open G: sounds open
        { 3, 1318.5f, 100.0f, 1318.5f },
    };

    for (const auto& c : cases)
    {
        TunedStrings strings;
        auto& s = strings.w();
        const float open = s.tunedOpenFrequency[c.string];
        s.setFrequency (c.string, c.frequency > 0.0f ? c.frequency : open, c.stop);
        s.pluckInput[c.string] = 1.0f;

        std::vector<float> out;
        for (int n = 0; n < 24000; ++n)
        {
            const float y = strings.step (c.string, 0.0f, 0.0f, 0.0f, true, 0.0f, 0.0f);
            if (n >= 2000)
                out.push_back (y);
        }

        const double expected = s.sampleRate / (c.sounding > 0.0f ? c.sounding : open);
        EXPECT_NEAR (measuredPeriod (out, expected) / expected, 1.0, 2.0e-3) << "string " << c.string;

        // The other strings heard nothing.
        for (int i = 0; i < 4; ++i)
            if (i != c.string)
                EXPECT_EQ (s.activity (i), 0.0f) << i;
    }
}

TEST (StringWaveguides, FirmBowDrivesHelmholtzMotionWithOneSlipPerPeriod)
{
    const struct { int string; float frequency, stop; } cases[] = {
        { 0, 261.63f, 100.0f }, { 1, 392.0f, 100.0f }, { 2, 0.0f, 0.0f }, { 3, 987.77f, 100.0f },
    };

    for (const auto& c : cases)
    {
        TunedStrings strings;
        auto& s = strings.w();
        s.contactWeight[c.string] = 1.0f;
        const float f = c.frequency > 0.0f ? c.frequency : s.tunedOpenFrequency[c.string];
        s.setFrequency (c.string, f, c.stop);

        // Half a second to settle, then count the stick-to-slip changes of the
        // next half second.
        const int half = static_cast<int> (s.sampleRate / 2.0);
        int slips = 0;
        bool wasSticking = true;
        for (int n = 0; n < 2 * half; ++n)
        {
            strings.step (c.string, 0.2f, 1.0f, 0.0f, false, 0.0f, 0.0f);
            const bool sticking = s.contactA.isSticking (c.string);
            if (n >= half && wasSticking && ! sticking)
                ++slips;
            wasSticking = sticking;
        }

        EXPECT_NEAR (slips, f / 2.0f, 1.5f) << "string " << c.string;
    }
}

TEST (StringWaveguides, UnexcitedStringDecaysToExactSilence)
{
    for (const auto& c : { std::pair<int, float> { 3, 0.0f }, std::pair<int, float> { 0, 100.0f }, std::pair<int, float> { 2, 1.2f } })
    {
        TunedStrings strings;
        auto& s = strings.w();
        s.setFrequency (c.first, s.tunedOpenFrequency[c.first] * 1.4983f, c.second);
        s.pluckInput[c.first] = 1.0f;

        float peak = 0.0f;
        bool silent = false;
        for (int block = 0; block < 4000 && ! silent; ++block)
        {
            for (int n = 0; n < 4096; ++n)
                peak = std::max (peak, std::fabs (strings.step (c.first, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.0f)));
            silent = isSilent (s);
        }

        EXPECT_GT (peak, 0.01f) << c.first;
        EXPECT_TRUE (silent) << c.first;
    }
}

TEST (StringWaveguides, PluckInputActsOnceAtContactB)
{
    TunedStrings strings;
    auto& s = strings.w();
    const int i = 2;
    const float k = s.torsionCoupling[i];

    s.pluckInput[i] = 0.5f;
    strings.step (i, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.0f);
    EXPECT_EQ (s.pluckInput[i], 0.0f);
    EXPECT_EQ (s.hairLineBack.newest (i), 0.5f / (1.0f + k));  // towards contact A
    EXPECT_EQ (s.fingerLineOut.newest (i), 0.5f / (1.0f + k)); // towards the finger
    EXPECT_EQ (s.bridgeLine.newest (i), 0.0f);
    EXPECT_EQ (s.torsionBridgeLine.newest (i), k * 0.5f / (1.0f + k));

    strings.step (i, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.0f);
    EXPECT_EQ (s.hairLineBack.newest (i), 0.0f);
    EXPECT_EQ (s.fingerLineOut.newest (i), 0.0f);
}

TEST (StringWaveguides, FullBlendFollowsTheIdealCycleWithoutTouchingHeatOrJitter)
{
    for (bool idealSticking : { true, false })
    {
        for (float blend : { 1.0f, 0.5f })
        {
            TunedStrings strings;
            auto& s = strings.w();
            const int i = 0;
            s.contactWeight[i] = 1.0f;
            const float k = s.torsionCoupling[i];
            auto& a = s.contactA;
            a.fastHeat[i] = 0.5f;
            a.slowHeat[i] = 0.25f;
            a.jitter[i] = 0.3f;
            a.thresholdJitter[i] = 0.02f;
            const uint32_t noise = a.noiseState[i];

            // At rest the incoming velocity is 0, so dv is the bow velocity.
            const float bow = 0.2f, force = 0.4f;
            strings.step (i, bow, force, blend, idealSticking, 0.0f, 0.0f);

            if (blend >= 1.0f)
            {
                const float normal = force * 1.0f * (1.0f + k);
                const float limit = normal * a.dynamicFriction[i];
                const float ideal = idealSticking ? bow : std::min (bow, limit);
                EXPECT_EQ (s.bridgeLine.newest (i), ideal / (1.0f + k)) << idealSticking;
                EXPECT_EQ (a.isSticking (i), idealSticking);
                EXPECT_EQ (a.slipVelocity[i], idealSticking ? 0.0f : bow);
                EXPECT_EQ (a.fastHeat[i], 0.5f);
                EXPECT_EQ (a.slowHeat[i], 0.25f);
                EXPECT_EQ (a.jitter[i], 0.3f);
                EXPECT_EQ (a.noiseState[i], noise);
            }
            else
            {
                // Half way: the friction solution runs and the heat moves on.
                EXPECT_NE (a.fastHeat[i], 0.5f) << idealSticking;
                EXPECT_NE (a.slowHeat[i], 0.25f) << idealSticking;
            }
        }
    }
}

TEST (StringWaveguides, StickingContactsMoveTheStringWithTheBowIncludingItsTwist)
{
    // A torsional wave arriving from the bridge end, nothing else moving;
    // both contacts follow an ideal sticking cycle.
    TunedStrings strings;
    auto& s = strings.w();
    const int i = 1;
    s.torsionCoupling[i] = 0.25f;
    for (int32_t position = 0; position < s.torsionBridgeLine.length + DelayLines::guard; ++position)
        s.torsionBridgeLine.at (i, position) = 0.5f;
    s.torsionBridgeLoss.state[i] = 0.5f;

    const double bow = 0.1, k = 0.25;
    strings.step (i, 0.1f, 0.5f, 1.0f, true, 0.0f, 0.0f);
    const double tA = static_cast<double> (s.torsionBridgeLoss.gain[i]) * s.torsionBridgeLoss.state[i];

    // At each contact the transverse plus the torsional velocity equals the
    // bow's; the correction splits 1 : k between the two kinds of wave.
    const double dA = bow + tA;
    const double twistAfterA = -tA + k * dA / (1.0 + k);
    const double dB = bow - twistAfterA;
    EXPECT_NEAR (s.bridgeLine.newest (i), dA / (1.0 + k), 1.0e-7);
    EXPECT_NEAR (s.hairLineForward.newest (i), dA / (1.0 + k), 1.0e-7);
    EXPECT_NEAR (s.hairLineBack.newest (i), dB / (1.0 + k), 1.0e-7);
    EXPECT_NEAR (s.fingerLineOut.newest (i), dB / (1.0 + k), 1.0e-7);

    // The twist leaves towards both ends; the arriving wave travels on.
    const double twist = k * (dA + dB) / (1.0 + k);
    EXPECT_NEAR (s.torsionBridgeLine.newest (i), twist, 1.0e-7);
    EXPECT_NEAR (s.torsionFingerLine.newest (i), twist - tA, 1.0e-7);
}

TEST (StringWaveguides, ContactBAddsOnlyRosinNoiseWhenContactACarriesTheForce)
{
    TunedStrings strings;
    auto& s = strings.w();
    const int i = 3;
    s.contactWeight[i] = 1.0f;
    const float k = s.torsionCoupling[i];
    const float graininess = 0.1f;

    strings.step (i, 0.2f, 0.4f, 0.0f, false, graininess, 0.0f);

    // Contact A sticks and carries the bow; B slips freely beside it and its
    // slip only shows up as rosin noise.
    EXPECT_TRUE (s.contactA.isSticking (i));
    EXPECT_EQ (s.bridgeLine.newest (i), 0.2f / (1.0f + k));
    EXPECT_FALSE (s.contactB.isSticking (i));
    EXPECT_NEAR (s.contactB.slipVelocity[i], 0.2f - k * 0.2f / (1.0f + k), 1.0e-7f);
    EXPECT_EQ (s.hairLineBack.newest (i), graininess * s.contactB.slipVelocity[i] / (1.0f + k));

    // A lifted bow makes no noise, though both contacts slip.
    TunedStrings lifted;
    auto& l = lifted.w();
    l.contactWeight[i] = 1.0f;
    lifted.step (i, 0.2f, 0.0f, 0.0f, false, graininess, 0.0f);
    EXPECT_FALSE (l.contactA.isSticking (i));
    EXPECT_EQ (l.contactB.slipVelocity[i], 0.2f);
    EXPECT_EQ (l.bridgeLine.newest (i), 0.0f);
    EXPECT_EQ (l.hairLineBack.newest (i), 0.0f);
}

TEST (StringWaveguides, ClearSilencesButKeepsTuningIndicesAndGenerators)
{
    TunedStrings strings;
    auto& s = strings.w();
    const int i = 1;
    s.setFrequency (i, 400.0f, 100.0f);
    s.pluckInput[i] = 1.0f;
    for (int n = 0; n < 3000; ++n)
        strings.step (i, 0.3f, 0.6f, 0.0f, false, 0.05f, 0.001f);

    ASSERT_GT (s.contactA.fastHeat[i], 0.0f);
    ASSERT_GT (s.activity (i), 0.0f);

    int32_t indices[8];
    for (int k = 0; k < 8; ++k)
        indices[k] = (s.*allLines[k]).writeIndex;

    const float delay = s.fingerDelay[i], jitter = s.contactA.jitter[i];
    const uint32_t noiseA = s.contactA.noiseState[i], noiseB = s.contactB.noiseState[i];

    s.clear();

    EXPECT_TRUE (isSilent (s));
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ ((s.*allLines[k]).writeIndex, indices[k]);

    for (const auto* c : { &s.contactA, &s.contactB })
    {
        EXPECT_TRUE (c->isSticking (i));
        EXPECT_EQ (c->slipVelocity[i], 0.0f);
        EXPECT_EQ (c->fastHeat[i], 0.0f);
        EXPECT_EQ (c->slowHeat[i], 0.0f);
    }

    EXPECT_EQ (s.fingerDelay[i], delay);
    EXPECT_EQ (s.fingerStop[i], 100.0f);
    EXPECT_EQ (s.contactA.jitter[i], jitter);
    EXPECT_EQ (s.contactA.noiseState[i], noiseA);
    EXPECT_EQ (s.contactB.noiseState[i], noiseB);
}

// Every lane of a vector step does exactly what the portable step does for
// that string, through every branch at once: a lifted bow, one that barely
// touches, friction alone, the ideal cycle alone and blends of both,
// plucks, body input, open, stopped and half-touched strings, retuned now
// and then. The states and outputs must agree bit for bit.
class StringStepsAlike : public test::EachInstructionSet
{
};

// Everything a step changes, bit for bit; an empty text when a and b agree.
std::string stateDifference (const StringWaveguides& a, const StringWaveguides& b)
{
    for (auto line : allLines)
        if ((a.*line).writeIndex != (b.*line).writeIndex
            || std::memcmp ((a.*line).data, (b.*line).data, (a.*line).buffer.size() * sizeof (float)) != 0)
            return "a delay line";

    for (auto loss : allLosses)
        if (std::memcmp ((a.*loss).state, (b.*loss).state, sizeof (float) * 4) != 0)
            return "a loss filter";

    for (auto contact : { &StringWaveguides::contactA, &StringWaveguides::contactB })
        if (std::memcmp (&(a.*contact), &(b.*contact), sizeof (BowFriction)) != 0)
            return "a contact";

    if (std::memcmp (a.pluckInput, b.pluckInput, sizeof (a.pluckInput)) != 0
        || std::memcmp (a.bridgeWave, b.bridgeWave, sizeof (a.bridgeWave)) != 0)
        return "the bridge wave or the pluck input";

    return {};
}

TEST_P (StringStepsAlike, EveryLaneDoesWhatThePortableStepDoes)
{
    const InstructionSet set = GetParam();

    TunedStrings portable (48000.0, InstructionSet::portable);
    TunedStrings vector (48000.0, set);
    uint32_t random = 0x2545F491u;
    const auto uniform = [&random] { return nextUniform (random); };

    // Each string plays through every pairing of force and blend, the strings
    // in different pairings at any one time.
    const float forces[] = { 0.0f, 5.0e-7f, 0.02f, 0.4f, 1.5f };
    const float blends[] = { 0.0f, 0.35f, 1.0f };
    const float stops[] = { 0.0f, 1.2f, 100.0f };
    constexpr int situations = 15;
    constexpr int length = 3000;
    StringWaveguides::Inputs in;

    for (int situation = 0; situation < situations; ++situation)
    {
        for (int i = 0; i < 4; ++i)
        {
            const int pairing = (situation + 4 * i) % situations;
            const float f = portable.w().tunedOpenFrequency[i] * (1.0f + 1.5f * uniform());
            const float stop = stops[(situation + i) % 3];
            const float bow = 0.02f + 0.2f * uniform();
            const float weight = i % 2 == 0 ? 1.0f : 0.5f;

            for (auto* t : { &portable, &vector })
            {
                t->w().bowPosition[i] = bow;
                t->w().contactWeight[i] = weight;
                t->w().contactA.thresholdJitter[i] = t->w().contactB.thresholdJitter[i] = 0.02f;
                t->w().setFrequency (i, f, stop);
            }

            in.force[i] = forces[pairing % 5];
            in.blend[i] = blends[pairing / 5];
            in.graininess[i] = i == 1 ? 0.0f : 0.02f;
        }

        for (int n = 0; n < length; ++n)
        {
            for (int i = 0; i < 4; ++i)
            {
                in.bowVelocity[i] = in.force[i] > 0.0f || i == 2 ? 0.1f + 0.15f * uniform() : 0.0f;
                in.idealSticking[i] = uniform() < 0.7f ? -1 : 0;
                in.bodyInput[i] = 0.002f * (uniform() - 0.5f);

                if (uniform() < 0.0005f)
                    portable.w().pluckInput[i] = vector.w().pluckInput[i] = 0.5f * uniform();
            }

            portable.w().process (in, portable.kernels);
            vector.w().process (in, vector.kernels);

            ASSERT_EQ (std::memcmp (portable.w().bridgeWave, vector.w().bridgeWave, sizeof (in.force)), 0)
                << "the bridge waves differ in sample " << n << " of situation " << situation;
        }

        ASSERT_EQ (stateDifference (portable.w(), vector.w()), "") << "after situation " << situation;
    }
}

INSTANTIATE_TEST_SUITE_P (InstructionSets, StringStepsAlike, ::testing::Values (InstructionSet::sse2, InstructionSet::avx2),
                          test::instructionSetTestName);

// Contact B carries no force after a retune, and the step then takes a
// shorter path for it while no lane presses it. Each case below holds the
// step of each instruction set against the full solve on every lane (the
// portable lanes without the shortcut): heat that decays to its exact zero
// (with and without the softening division), zeros of either sign in the
// force, softening and half points at the edges of what lets the division
// go, factors that make even a zero force heat, and lanes that press contact
// B and so force the full solve on all four, with their jitter draws. Every
// state must agree bit for bit, in every sample.
class FreeSlide : public test::EachInstructionSet
{
};

TEST_P (FreeSlide, ContactBWithoutForceStoresWhatTheFullSolveStores)
{
    const InstructionSet set = GetParam();

    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        float force[4];
        float bowVelocity[4];
        float weight[4];
        float fastHeat[4];
        float slowHeat[4];
        float heatSoftening[4];
        float heatHalfPoint[4];
        float slowHeatShare[4];
    };

    const Case cases[] = {
        { "bowed, contact B cold", { 0.4f, 0.0f, 1.2f, 0.02f }, { 0.2f, 0.0f, 0.15f, 0.1f }, { 1, 1, 1, 1 },
          { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0.25f, 0.25f, 0.25f, 0.25f }, { 1, 1, 1, 1 }, { 0.3f, 0.3f, 0.3f, 0.3f } },
        { "contact B's heat decays to zero", { 0.4f, 0.4f, 0.0f, 0.4f }, { 0.2f, 0.1f, 0.3f, 0.2f }, { 1, 1, 1, 1 },
          { 1.0e-12f, 0, 0.3f, 0 }, { 0, 2.0e-15f, 0, 1.0e-15f }, { 0.25f, 0.25f, 0.25f, 0.25f }, { 1, 1, 1, 1 }, { 0.3f, 0.3f, 0.3f, 0.3f } },
        { "negative and negative-zero forces", { -0.3f, -0.0f, 0.4f, -1.0e-7f }, { 0.2f, 0.1f, 0.2f, 0.1f }, { 1, 1, 1, 1 },
          { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0.25f, 0.25f, 0.25f, 0.25f }, { 1, 1, 1, 1 }, { 0.3f, 0.3f, 0.3f, 0.3f } },
        { "softening and half point at the edges", { 0.4f, 0.4f, 0.4f, 0.4f }, { 0.2f, 0.2f, 0.2f, 0.2f }, { 1, 1, 1, 1 },
          { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { -0.25f, 0.0f, 1.0e30f, 0.25f }, { inf, 1.0e-30f, 1, -1 }, { 0.3f, 0.3f, 0.3f, 0.3f } },
        { "a zero half point lets no division go", { 0.4f, 0.4f, 0.4f, 0.4f }, { 0.2f, 0.2f, 0.2f, 0.2f }, { 1, 1, 1, 1 },
          { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0.25f, 0.25f, 0.25f, 0.25f }, { 1, 1, -0.0f, 1 }, { 0.3f, 0.3f, 0.3f, 0.3f } },
        { "infinite softening", { 0.4f, 0.4f, 0.4f, 0.4f }, { 0.2f, 0.2f, 0.2f, 0.2f }, { 1, 1, 1, 1 },
          { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0.25f, inf, 0.25f, 0.25f }, { 1, 1, 1, 1 }, { 0.3f, 0.3f, 0.3f, 0.3f } },
        { "slips too fast for the zero-power shortcut", { 0.0f, 0.4f, 0.0f, 0.4f }, { 2.0e30f, 0.2f, inf, 0.2f }, { 1, 1, 1, 1 },
          { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0.25f, 0.25f, 0.25f, 0.25f }, { 1, 1, 1, 1 }, { 0.3f, 0.3f, 0.3f, 0.3f } },
        { "an infinite heat share", { 0.4f, 0.4f, 0.4f, 0.4f }, { 0.2f, 0.2f, 0.2f, 0.2f }, { 1, 1, 1, 1 },
          { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0.25f, 0.25f, 0.25f, 0.25f }, { 1, 1, 1, 1 }, { 0.3f, 0.3f, inf, 0.3f } },
        { "one lane presses contact B, then lets go", { 0.4f, 0.4f, 0.02f, 0.4f }, { 0.2f, 0.25f, 0.1f, 0.2f }, { 1, 0.5f, 1, 1 },
          { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0.25f, 0.25f, 0.25f, 0.25f }, { 1, 1, 1, 1 }, { 0.3f, 0.3f, 0.3f, 0.3f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TunedStrings fullSolve (48000.0, InstructionSet::portable);
        TunedStrings vector (48000.0, set);
        uint32_t random = 0x9E3779B9u;
        StringWaveguides::Inputs in;

        for (auto* t : { &fullSolve, &vector })
        {
            auto& w = t->w();

            for (int i = 0; i < 4; ++i)
            {
                w.contactWeight[i] = c.weight[i];
                w.contactA.thresholdJitter[i] = w.contactB.thresholdJitter[i] = 0.03f;
                w.contactB.jitter[i] = 0.5f - 0.25f * static_cast<float> (i);
                w.contactB.fastHeat[i] = c.fastHeat[i];
                w.contactB.slowHeat[i] = c.slowHeat[i];
                w.contactB.heatSoftening[i] = c.heatSoftening[i];
                w.contactB.heatHalfPoint[i] = c.heatHalfPoint[i];
                w.contactB.slowHeatShare[i] = c.slowHeatShare[i];
            }
        }

        for (int i = 0; i < 4; ++i)
        {
            in.force[i] = c.force[i];
            in.blend[i] = i == 3 ? 0.35f : 0.0f;
            in.graininess[i] = 0.02f;
        }

        for (int n = 0; n < 1500; ++n)
        {
            // The pressing lane lets go halfway: its contact B keeps the heat
            // and jitter it gathered while the others slide on.
            if (n == 750)
                for (auto* t : { &fullSolve, &vector })
                    for (int i = 0; i < 4; ++i)
                        t->w().contactWeight[i] = 1.0f;

            for (int i = 0; i < 4; ++i)
            {
                in.bowVelocity[i] = c.bowVelocity[i] * (0.8f + 0.4f * nextUniform (random));
                in.idealSticking[i] = nextUniform (random) < 0.7f ? -1 : 0;
                in.bodyInput[i] = 0.002f * (nextUniform (random) - 0.5f);
            }

            fullSolve.w().stepLanes<lanes::Portable, false> (in);
            vector.w().process (in, vector.kernels);

            ASSERT_EQ (std::memcmp (&fullSolve.w().contactB, &vector.w().contactB, sizeof (BowFriction)), 0) << "contact B in sample " << n;
            ASSERT_EQ (std::memcmp (fullSolve.w().bridgeWave, vector.w().bridgeWave, sizeof (in.force)), 0) << "sample " << n;
        }

        ASSERT_EQ (stateDifference (fullSolve.w(), vector.w()), "");
    }
}

INSTANTIATE_TEST_SUITE_P (InstructionSets, FreeSlide,
                          ::testing::Values (InstructionSet::portable, InstructionSet::sse2, InstructionSet::avx2),
                          test::instructionSetTestName);

// Strings at rest in a long part take shortcuts: all four at rest follow only
// the bow's distance and their engagements (until those settle), and a string
// that rests beside a bowed one follows only the distance of what tunes it.
// They must leave the strings exactly as strings that start a new part at
// every sample (and so check everything each time) are left, while the
// distance creeps (below the retuning step), jumps, and creeps back, and the
// engagements fade or stay.
TEST (BowedStrings, StringsAtRestFollowTheBowsDistanceAsAFullStepDoes)
{
    TunedStrings settled, checked;
    StringControls controls;
    controls.distance = 0.08f;

    for (auto* t : { &settled, &checked })
        for (int i = 0; i < 4; ++i)
            TestSetUp::of (t->strings).voices[i].engagement = 2.5e-4f * static_cast<float> (i); // below the bow's reach, still fading out

    const auto expectSame = [&] (int n)
    {
        for (int i = 0; i < 4; ++i)
        {
            const StringVoice& a = settled.strings.view().voices[i];
            const StringVoice& b = checked.strings.view().voices[i];
            const auto where = [&] { return ::testing::Message() << "sample " << n << ", string " << i; };
            ASSERT_EQ (std::memcmp (&a.engagement, &b.engagement, sizeof (float)), 0) << where();
            ASSERT_EQ (std::memcmp (&a.frequency, &b.frequency, sizeof (float)), 0) << where();
            ASSERT_EQ (std::memcmp (&a.nominalFrequency, &b.nominalFrequency, sizeof (float)), 0) << where();
            ASSERT_EQ (a.tunedFor.bowPosition, b.tunedFor.bowPosition) << where();
            ASSERT_EQ (settled.waveguides().bridgeDelay[i], checked.waveguides().bridgeDelay[i]) << where();
            ASSERT_EQ (settled.waveguides().relativeBowPosition[i], checked.waveguides().relativeBowPosition[i]) << where();
        }
    };

    settled.strings.beginPart();

    for (int n = 0; n < 4000; ++n)
    {
        if (n == 1000 || n == 3000)
            controls.distance = 0.15f;
        else if (n > 1000)
            controls.distance -= 3.0e-5f;
        else
            controls.distance += 3.0e-6f;

        // From the middle on the bow plays the G string, beside the three others.
        if (n == 2000)
        {
            controls.used[0] = true;
            controls.force = 0.5f;
            controls.velocity = 0.2f;
        }

        if (n >= 2000)
            controls.bodyFeedback = 1.0e-3f * std::sin (0.05f * static_cast<float> (n)); // as if a body answered

        checked.strings.beginPart();
        const auto a = settled.strings.process (controls, settled.kernels);
        const auto b = checked.strings.process (controls, checked.kernels);
        ASSERT_EQ (std::memcmp (&a.sum, &b.sum, sizeof (float)), 0) << "sample " << n;
        ASSERT_EQ (std::memcmp (&a.slipFeed, &b.slipFeed, sizeof (float)), 0) << "sample " << n;
        expectSame (n);
    }

    EXPECT_NE (settled.waveguides().bridgeWave[1], 0.0f); // the D string rings along with the bowed G
}

// The engine skips the vibrato, the grit and the pitch noise while the strings
// are settled at rest, and steps them through stepSettled with the bow's
// distance alone. Held against full steps that get those controls (wild ones,
// NaN and infinity among them) on the edges of the quiet test: a force or a
// feedback of -0, NaN or the smallest denormal, a string under the bow, and a
// distance that creeps, jumps, turns NaN or infinite. Both must keep the same
// strings, also when a bow wakes them afterwards.
TEST (BowedStrings, SettledStringsNeedOnlyTheBowsDistance)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();

    struct Case
    {
        const char* name;
        float force, bodyFeedback;
        int usedString; // -1: none
        bool settles;   // the shortcut may be taken
    };

    const Case cases[] = { { "nothing at all", 0.0f, 0.0f, -1, true },
                           { "a force of -0", -0.0f, 0.0f, -1, true },
                           { "a feedback of -0", 0.0f, -0.0f, -1, true },
                           { "a denormal force", denormal, 0.0f, -1, false },
                           { "a denormal feedback", 0.0f, -denormal, -1, false },
                           { "a NaN force", nan, 0.0f, -1, false },
                           { "a NaN feedback", 0.0f, nan, -1, false },
                           { "the E string under a bow without force", 0.0f, 0.0f, 3, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TunedStrings full, shortcut;
        int taken = 0;

        for (auto* t : { &full, &shortcut })
        {
            TestSetUp::of (t->strings).voices[2].engagement = 7.0e-4f; // still fading out
            t->strings.beginPart();
        }

        const float wild[] = { 0.0f, nan, inf, -inf, 37.5f, -0.0f };

        for (int n = 0; n < 600; ++n)
        {
            StringControls controls;
            controls.distance = n < 200 ? 0.08f + 3.0e-6f * static_cast<float> (n)
                              : n < 300 ? 0.15f
                              : n < 350 ? nan
                              : n < 400 ? inf
                                        : 0.1f - 2.0e-5f * static_cast<float> (n - 400);

            // Quiet at first, so that the strings settle, then the case.
            if (n >= 100 && n < 500)
            {
                controls.force = c.force;
                controls.bodyFeedback = c.bodyFeedback;
                if (c.usedString >= 0)
                    controls.used[c.usedString] = true;
            }

            const float w = wild[n % std::size (wild)];
            controls.vibratoCents = w;
            controls.noiseCents = -w;
            controls.graininess = w;
            controls.velocity = w;
            controls.early = n % 2 == 0;

            const auto a = full.strings.process (controls, full.kernels);
            BowedStrings::Output b;

            if (shortcut.strings.staysSettled (controls.used, controls.force, controls.bodyFeedback))
            {
                b = shortcut.strings.stepSettled (controls.distance);
                taken += n >= 100 && n < 500 ? 1 : 0;
            }
            else
            {
                b = shortcut.strings.process (controls, shortcut.kernels);
            }

            ASSERT_EQ (std::memcmp (&a, &b, sizeof (a)), 0) << "sample " << n;

            for (int i = 0; i < 4; ++i)
            {
                const StringVoice& x = full.strings.view().voices[i];
                const StringVoice& y = shortcut.strings.view().voices[i];
                ASSERT_EQ (std::memcmp (&x.engagement, &y.engagement, sizeof (float)), 0) << "sample " << n << ", string " << i;
                ASSERT_EQ (std::memcmp (&x.tunedFor.bowPosition, &y.tunedFor.bowPosition, sizeof (float)), 0) << "sample " << n;
            }

            ASSERT_EQ (stateDifference (full.waveguides(), shortcut.waveguides()), "") << "sample " << n;
        }

        // Within the case's samples: all of them, or none.
        EXPECT_EQ (taken, c.settles ? 400 : 0);

        // A bow wakes both: the same strings sound the same.
        StringControls bowed;
        bowed.used[1] = true;
        bowed.force = 0.4f;
        bowed.velocity = 0.2f;

        for (int n = 0; n < 400; ++n)
        {
            const auto a = full.strings.process (bowed, full.kernels);
            const auto b = shortcut.strings.process (bowed, shortcut.kernels);
            ASSERT_EQ (std::memcmp (&a, &b, sizeof (a)), 0) << "bowed sample " << n;
        }
    }
}
