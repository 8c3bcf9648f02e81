/*
 * Exercises StringModel, a bowed string whose eight delay lines (listed in allLines) join at the
 * bridge, at two bow contacts A and B, at the finger and at the nut. Each test works on one string
 * of a BowedStrings bank that is prepared and tuned at A = 440 Hz, as TunedStrings does. The tests
 * check line sizes per rate and that setFrequency splits the loop so its round trip is one period,
 * including the open-string cases. They also check the pitch of plucked and bowed tones, exact
 * decay to zero, the contact junctions under pluck, ideal and real friction, and what clear keeps.
 * The helpers compute a one-pole filter's phase delay, read a line's newest sample, test for exact
 * silence and estimate a period by autocorrelation.
 */
#include "engine/BowedStrings.h"
#include "engine/StringModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace tovalin;

namespace
{
// The four strings tuned to their open strings at A = 440 Hz, the way the
// engine tunes them on its first parameter update.
struct TunedStrings
{
    explicit TunedStrings (double hostRate = 48000.0)
    {
        // Host rates below 80 kHz run at twice the rate: 22050 becomes 44100 and 48000 becomes
        // 96000, while 192000 stays as it is.
        strings.prepare (hostRate < 80000.0 ? 2.0 * hostRate : hostRate);
        strings.tune (440.0f);
    }

    StringModel& string (int index) { return strings.strings[index]; }
    float openFrequency (int index) const { return strings.openFrequency[index]; }

    BowedStrings strings;
};

// Phase delay in samples at the given frequency of a filter of the form g / (1 - a z^-1); the gain
// does not affect it. A pole of 0 gives 0.
double phaseDelay (float pole, double frequency, double rate)
{
    const double w = 6.283185307179586 * frequency / rate;
    const double a = pole;
    return std::atan2 (a * std::sin (w), 1.0 - a * std::cos (w)) / w;
}

// The order of this array is the column order of the length tables in the sizing test and the
// index order in the clear test.
DelayLine StringModel::* const allLines[] = {
    &StringModel::bridgeLine, &StringModel::hairLineForward, &StringModel::hairLineBack, &StringModel::fingerLineOut,
    &StringModel::fingerLineBack, &StringModel::nutLine, &StringModel::torsionBridgeLine, &StringModel::torsionFingerLine,
};

// Returns the sample at the write index, which the tests treat as the most recently written one.
float newest (const DelayLine& line) { return line.buffer[static_cast<size_t> (line.writeIndex)]; }

// Exact zero is required everywhere, not just smallness. The nut and finger-back loss states are
// not checked here; the clear test checks them on their own.
bool isSilent (const StringModel& s)
{
    for (auto line : allLines)
        for (float v : (s.*line).buffer)
            if (v != 0.0f)
                return false;

    return s.activity() == 0.0f && s.bridgeLoss.state == 0.0f && s.fingerLossOut.state == 0.0f
           && s.torsionBridgeLoss.state == 0.0f && s.torsionFingerLoss.state == 0.0f;
}

// Period in samples of the strongest repetition between 0.85 and 1.15 times
// the expected period, refined by a parabola through the correlation peak.
double measuredPeriod (const std::vector<float>& x, double expected)
{
    // The lag search spans 0.85 to 1.15 times the expected period. For example, an expected period
    // of 200 gives lags from 170 to 231.
    const int low = static_cast<int> (0.85 * expected);
    const int high = static_cast<int> (1.15 * expected) + 1;
    // The summed length stops high + 1 samples short of the end, so even the largest lag tried
    // (high + 1) stays inside the signal.
    const int n = static_cast<int> (x.size()) - high - 1;

    const auto correlation = [&] (int lag)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i + lag)];
        return sum;
    };

    std::vector<double> r;
    // One extra lag on each side gives the edge candidates neighbours for the parabola; r[0]
    // belongs to lag low - 1.
    for (int lag = low - 1; lag <= high + 1; ++lag)
        r.push_back (correlation (lag));

    // The first and last entries are never chosen, so best - 1 and best + 1 are always valid
    // indices.
    size_t best = 1;
    for (size_t k = 1; k + 1 < r.size(); ++k)
        if (r[k] > r[best])
            best = k;

    // This is the vertex of the parabola through the three values around the peak. For example, r
    // = 1, 3, 2 gives an offset of 0.5 * (1 - 2) / (1 - 6 + 2) = 0.167.
    const double offset = 0.5 * (r[best - 1] - r[best + 1]) / (r[best - 1] - 2.0 * r[best] + r[best + 1]);
    // Maps the index back to a lag: index best is lag low - 1 + best, plus the fractional offset.
    return static_cast<double> (low - 1) + static_cast<double> (best) + offset;
}
} // namespace

TEST (StringModel, PrepareSizesEveryLineForTheInternalRate)
{
    // Every length is a power of two (mask = length - 1). 88.2 and 96 kHz share one size, 192 kHz
    // doubles it and 44.1 kHz halves it.
    const struct { double rate; int32_t lengths[8]; } cases[] = {
        { 88200.0, { 512, 128, 128, 1024, 1024, 1024, 512, 1024 } },
        { 96000.0, { 512, 128, 128, 1024, 1024, 1024, 512, 1024 } },
        { 192000.0, { 1024, 256, 256, 2048, 2048, 2048, 1024, 2048 } },
        { 44100.0, { 256, 64, 64, 512, 512, 512, 256, 512 } },
    };

    // One string re-prepared from rate to rate: each time the lines grow or
    // shrink and come back empty, whatever they held.
    StringModel s;
    for (const auto& c : cases)
    {
        // Lines that already have buffers get nonzero data, so the next prepare must be seen to
        // clear it; on the first pass the buffers are still empty.
        for (auto line : allLines)
            if (! (s.*line).buffer.empty())
            {
                (s.*line).write (0.5f);
                (s.*line).write (0.25f);
            }

        s.prepare (c.rate);
        EXPECT_EQ (s.sampleRate, c.rate);

        for (int k = 0; k < 8; ++k)
        {
            const DelayLine& line = s.*allLines[k];
            EXPECT_EQ (static_cast<int32_t> (line.buffer.size()), c.lengths[k]) << c.rate << " line " << k;
            EXPECT_EQ (line.mask, c.lengths[k] - 1) << c.rate << " line " << k;
            EXPECT_EQ (line.writeIndex, 0);
        }

        EXPECT_TRUE (isSilent (s)) << c.rate;
    }

    // release must free the storage itself, not just empty the buffers.
    s.release();
    for (auto line : allLines)
        EXPECT_EQ ((s.*line).buffer.capacity(), 0u);
}

TEST (StringModel, TuningDelaysCloseTheLoopAndFitTheirLines)
{
    // Host rates whose internal rates are 44.1, 96 and 192 kHz.
    for (double hostRate : { 22050.0, 48000.0, 192000.0 })
    {
        TunedStrings strings (hostRate);

        for (int i = 0; i < 4; ++i)
        {
            auto& s = strings.string (i);
            const double fs = s.sampleRate;

            for (float bow : { 0.025f, 0.08f, 0.2f, 0.27f })
                for (float stop : { 0.0f, 1.2f, 100.0f })
                    for (int semitone = 0; semitone <= 48; ++semitone)
                    {
                        // Pitches run from the tuned open frequency up to four octaves above it.
                        const float f = s.tunedOpenFrequency * std::pow (2.0f, static_cast<float> (semitone) / 12.0f);
                        s.bowPosition = bow;
                        s.setFrequency (f, stop);

                        const auto where = [&] { return ::testing::Message() << fs << " Hz, string " << i << ", bow " << bow << ", stop " << stop << ", +" << semitone; };
                        // A stop of zero or less, or the open pitch itself, must leave the string
                        // open with fingerStop 0.
                        const bool open = stop <= 0.0f || semitone == 0;
                        EXPECT_EQ (s.fingerStop, open ? 0.0f : stop) << where();

                        const struct { float delay; const DelayLine& line; } reads[] = {
                            { s.bridgeDelay, s.bridgeLine },   { s.hairDelay, s.hairLineForward },
                            { s.fingerDelay, s.fingerLineOut }, { s.nutDelay, s.nutLine },
                            { s.torsionBridgeDelay, s.torsionBridgeLine }, { s.torsionFingerDelay, s.torsionFingerLine },
                        };
                        for (const auto& r : reads)
                        {
                            // A delay of at least 2 samples and at most the line length minus 2
                            // keeps all four interpolation taps inside written data.
                            EXPECT_GE (r.delay, 2.0f) << where();
                            // The oldest of the four taps must not have been overwritten yet.
                            EXPECT_LE (r.delay, static_cast<float> (r.line.buffer.size()) - 2.0f) << where();
                        }

                        // The finger lines only run short high up the E string's
                        // neighbours; within two octaves the loop must close.
                        if (semitone <= 24)
                            ASSERT_GT (s.fingerDelay, 2.0f) << where();

                        // High notes whose finger delay fell to 2 samples or less have no closing
                        // loop to check.
                        if (s.fingerDelay <= 2.0f)
                            continue;

                        const double pdBridge = phaseDelay (s.bridgeLoss.pole, f, fs);
                        // The transverse loop passes the bridge delay and the bridge filter once,
                        // and the hair and finger lines out and back.
                        const double transverse = s.bridgeDelay + pdBridge + 2.0 * s.hairDelay + 2.0 * s.fingerDelay;

                        // Open strings close through the nut delay and filter to openPeriod;
                        // stopped strings close through the finger-back filter to fs / f. For
                        // example, 440 Hz at 96 kHz is 218.18 samples, within 0.002 samples.
                        if (open)
                            EXPECT_NEAR (transverse + s.nutDelay + phaseDelay (s.nutLoss.pole, f, fs), s.openPeriod, 2.0e-3) << where();
                        else
                            EXPECT_NEAR (transverse + phaseDelay (s.fingerLossBack.pole, f, fs), fs / f, 2.0e-3) << where();
                    }
        }
    }
}

TEST (StringModel, BelowOrAtTheOpenPitchTheStringIsOpen)
{
    TunedStrings strings;
    auto& s = strings.string (1);
    const float open = s.tunedOpenFrequency;

    s.setFrequency (open, 0.0f);
    const float expected[] = { s.bridgeDelay, s.hairDelay, s.fingerDelay, s.nutDelay, s.torsionBridgeDelay, s.torsionFingerDelay, s.relativeBowPosition };
    const float nutPhase = static_cast<float> (phaseDelay (s.nutLoss.pole, open, s.sampleRate));
    // The nut delay makes up 4 samples together with the nut filter's phase delay, but it never
    // drops below 2.
    EXPECT_EQ (s.nutDelay, std::max (4.0f - nutPhase, 2.0f));

    // A downward bend, or a finger within 0.1 % of the open length, still
    // sounds the open string with a transparent junction.
    for (float f : { 0.9f * open, 0.5f * open, 1.0005f * open })
    {
        s.setFrequency (f, 100.0f);
        EXPECT_EQ (s.fingerStop, 0.0f) << f;
        EXPECT_NEAR (s.nutDelay, std::max (4.0f - static_cast<float> (phaseDelay (s.nutLoss.pole, f, s.sampleRate)), 2.0f), 1.0e-6f) << f;

        // Only pitches below the open one are compared with the open setting; the 0.05 tolerance
        // absorbs the loss filters' frequency-dependent phase.
        if (f < open)
        {
            const float got[] = { s.bridgeDelay, s.hairDelay, s.fingerDelay, s.nutDelay, s.torsionBridgeDelay, s.torsionFingerDelay, s.relativeBowPosition };
            for (int k = 0; k < 7; ++k)
                EXPECT_NEAR (got[k], expected[k], 0.05f) << f << " value " << k; // only the filters' phase differs
        }
    }

    // 1.002 lies outside the 0.1 % band, so the stop applies; a negative stop opens the string
    // even well above the open pitch.
    s.setFrequency (1.002f * open, 100.0f);
    EXPECT_EQ (s.fingerStop, 100.0f);
    s.setFrequency (1.5f * open, -3.0f);
    EXPECT_EQ (s.fingerStop, 0.0f);
}

TEST (StringModel, PluckedStringSoundsAtItsTuning)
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
        auto& s = strings.string (c.string);
        const float open = s.tunedOpenFrequency;
        // A case frequency of 0 means the open pitch.
        s.setFrequency (c.frequency > 0.0f ? c.frequency : open, c.stop);
        s.pluckInput = 1.0f;

        std::vector<float> out;
        // The first 2000 samples are dropped so that the pluck's onset does not bias the
        // autocorrelation.
        for (int n = 0; n < 24000; ++n)
        {
            const float y = s.processSample (0.0f, 0.0f, 0.0f, true, 0.0f, 0.0f);
            if (n >= 2000)
                out.push_back (y);
        }

        // A sounding value of 0 expects the open period. This also covers the 180 Hz G case, which
        // lies below the open string.
        const double expected = s.sampleRate / (c.sounding > 0.0f ? c.sounding : open);
        EXPECT_NEAR (measuredPeriod (out, expected) / expected, 1.0, 2.0e-3) << "string " << c.string;
    }
}

TEST (StringModel, FirmBowDrivesHelmholtzMotionWithOneSlipPerPeriod)
{
    const struct { int string; float frequency, stop; } cases[] = {
        { 0, 261.63f, 100.0f }, { 1, 392.0f, 100.0f }, { 2, 0.0f, 0.0f }, { 3, 987.77f, 100.0f },
    };

    for (const auto& c : cases)
    {
        TunedStrings strings;
        auto& s = strings.string (c.string);
        s.contactWeight = 1.0f;
        const float f = c.frequency > 0.0f ? c.frequency : s.tunedOpenFrequency;
        s.setFrequency (f, c.stop);

        // Half a second to settle, then count the stick-to-slip changes of the
        // next half second.
        const int half = static_cast<int> (s.sampleRate / 2.0);
        int slips = 0;
        bool wasSticking = true;
        for (int n = 0; n < 2 * half; ++n)
        {
            s.processSample (0.2f, 1.0f, 0.0f, false, 0.0f, 0.0f);
            // Counts only changes from sticking to slipping, and only in the second half second.
            if (n >= half && wasSticking && ! s.contactA.sticking)
                ++slips;
            wasSticking = s.contactA.sticking;
        }

        // One slip per period over half a second gives f / 2; for example, 261.63 Hz gives about
        // 131 slips, give or take 1.5.
        EXPECT_NEAR (slips, f / 2.0f, 1.5f) << "string " << c.string;
    }
}

TEST (StringModel, UnexcitedStringDecaysToExactSilence)
{
    for (const auto& c : { std::pair<int, float> { 3, 0.0f }, std::pair<int, float> { 0, 100.0f }, std::pair<int, float> { 2, 1.2f } })
    {
        TunedStrings strings;
        auto& s = strings.string (c.first);
        // 1.4983 is about seven semitones up. With stop 0 the E string stays open, while the other
        // cases are stopped.
        s.setFrequency (s.tunedOpenFrequency * 1.4983f, c.second);
        s.pluckInput = 1.0f;

        float peak = 0.0f;
        bool silent = false;
        // Up to 4000 blocks of 4096 samples; the loop ends as soon as every line and state is
        // exactly zero.
        for (int block = 0; block < 4000 && ! silent; ++block)
        {
            for (int n = 0; n < 4096; ++n)
                peak = std::max (peak, std::fabs (s.processSample (0.0f, 0.0f, 0.0f, false, 0.0f, 0.0f)));
            silent = isSilent (s);
        }

        // The peak check confirms the pluck really excited the string before it decayed.
        EXPECT_GT (peak, 0.01f) << c.first;
        EXPECT_TRUE (silent) << c.first;
    }
}

TEST (StringModel, PluckInputActsOnceAtContactB)
{
    TunedStrings strings;
    auto& s = strings.string (2);
    const float k = s.torsionCoupling;

    // The pluck splits into transverse waves of 0.5 / (1 + k) in each direction and a twist of k
    // times that. With k = 0.25 these would be 0.4 and 0.1.
    s.pluckInput = 0.5f;
    s.processSample (0.0f, 0.0f, 0.0f, false, 0.0f, 0.0f);
    // The pluck input is used up by one sample.
    EXPECT_EQ (s.pluckInput, 0.0f);
    EXPECT_EQ (newest (s.hairLineBack), 0.5f / (1.0f + k));  // towards contact A
    EXPECT_EQ (newest (s.fingerLineOut), 0.5f / (1.0f + k)); // towards the finger
    EXPECT_EQ (newest (s.bridgeLine), 0.0f);
    EXPECT_EQ (newest (s.torsionBridgeLine), k * 0.5f / (1.0f + k));

    // The second sample writes zeros on both sides of contact B, so the pluck does not repeat.
    s.processSample (0.0f, 0.0f, 0.0f, false, 0.0f, 0.0f);
    EXPECT_EQ (newest (s.hairLineBack), 0.0f);
    EXPECT_EQ (newest (s.fingerLineOut), 0.0f);
}

TEST (StringModel, FullBlendFollowsTheIdealCycleWithoutTouchingHeatOrJitter)
{
    for (bool idealSticking : { true, false })
    {
        for (float blend : { 1.0f, 0.5f })
        {
            TunedStrings strings;
            auto& s = strings.string (0);
            s.contactWeight = 1.0f;
            const float k = s.torsionCoupling;
            auto& a = s.contactA;
            a.fastHeat = 0.5f;
            a.slowHeat = 0.25f;
            a.jitter = 0.3f;
            a.thresholdJitter = 0.02f;
            // The noise state is kept so the test can show that full blend draws no random value.
            const uint32_t noise = a.noiseState;

            // At rest the incoming velocity is 0, so dv is the bow velocity.
            const float bow = 0.2f, force = 0.4f;
            s.processSample (bow, force, blend, idealSticking, 0.0f, 0.0f);

            if (blend >= 1.0f)
            {
                // The normal force scales with contactWeight (1 here) and 1 + k. The slipping
                // ideal cycle moves the string at the smaller of the bow velocity and the dynamic
                // friction limit.
                const float normal = force * 1.0f * (1.0f + k);
                const float limit = normal * a.dynamicFriction;
                const float ideal = idealSticking ? bow : std::min (bow, limit);
                EXPECT_EQ (newest (s.bridgeLine), ideal / (1.0f + k)) << idealSticking;
                EXPECT_EQ (a.sticking, idealSticking);
                EXPECT_EQ (a.slipVelocity, idealSticking ? 0.0f : bow);
                // With blend 1, heat, jitter and noise are all left exactly as set.
                EXPECT_EQ (a.fastHeat, 0.5f);
                EXPECT_EQ (a.slowHeat, 0.25f);
                EXPECT_EQ (a.jitter, 0.3f);
                EXPECT_EQ (a.noiseState, noise);
            }
            else
            {
                // Half way: the friction solution runs and the heat moves on.
                EXPECT_NE (a.fastHeat, 0.5f) << idealSticking;
                EXPECT_NE (a.slowHeat, 0.25f) << idealSticking;
            }
        }
    }
}

TEST (StringModel, StickingContactsMoveTheStringWithTheBowIncludingItsTwist)
{
    // A torsional wave arriving from the bridge end, nothing else moving;
    // both contacts follow an ideal sticking cycle.
    TunedStrings strings;
    auto& s = strings.string (1);
    // The coupling is set to the same 0.25 as k below, so the expected values can be computed in
    // doubles.
    s.torsionCoupling = 0.25f;
    // Filling the whole torsion line with 0.5 makes the arriving wave 0.5 whatever the read delay.
    std::fill (s.torsionBridgeLine.buffer.begin(), s.torsionBridgeLine.buffer.end(), 0.5f);
    s.torsionBridgeLoss.state = 0.5f;

    const double bow = 0.1, k = 0.25;
    s.processSample (0.1f, 0.5f, 1.0f, true, 0.0f, 0.0f);
    // tA is the torsional velocity arriving at contact A, after the bridge loss filter's gain and
    // state.
    const double tA = static_cast<double> (s.torsionBridgeLoss.gain) * s.torsionBridgeLoss.state;

    // At each contact the transverse plus the torsional velocity equals the
    // bow's; the correction splits 1 : k between the two kinds of wave.
    const double dA = bow + tA;
    // Contact B sees the twist as it leaves A, so its correction dB depends on A's result.
    const double twistAfterA = -tA + k * dA / (1.0 + k);
    const double dB = bow - twistAfterA;
    EXPECT_NEAR (newest (s.bridgeLine), dA / (1.0 + k), 1.0e-7);
    EXPECT_NEAR (newest (s.hairLineForward), dA / (1.0 + k), 1.0e-7);
    EXPECT_NEAR (newest (s.hairLineBack), dB / (1.0 + k), 1.0e-7);
    EXPECT_NEAR (newest (s.fingerLineOut), dB / (1.0 + k), 1.0e-7);

    // The twist leaves towards both ends; the arriving wave travels on.
    const double twist = k * (dA + dB) / (1.0 + k);
    EXPECT_NEAR (newest (s.torsionBridgeLine), twist, 1.0e-7);
    // The wave towards the finger is the twist minus the arriving wave that continues on past both
    // contacts.
    EXPECT_NEAR (newest (s.torsionFingerLine), twist - tA, 1.0e-7);
}

TEST (StringModel, ContactBAddsOnlyRosinNoiseWhenContactACarriesTheForce)
{
    TunedStrings strings;
    auto& s = strings.string (3);
    s.contactWeight = 1.0f;
    const float k = s.torsionCoupling;
    const float graininess = 0.1f;

    // Bow 0.2, force 0.4 and blend 0 run the real friction solution, with graininess 0.1 at
    // contact B.
    s.processSample (0.2f, 0.4f, 0.0f, false, graininess, 0.0f);

    // Contact A sticks and carries the bow; B slips freely beside it and its
    // slip only shows up as rosin noise.
    EXPECT_TRUE (s.contactA.sticking);
    EXPECT_EQ (newest (s.bridgeLine), 0.2f / (1.0f + k));
    EXPECT_FALSE (s.contactB.sticking);
    // B slips at the bow velocity minus the twist already imparted at A, which is k * 0.2 / (1 +
    // k).
    EXPECT_NEAR (s.contactB.slipVelocity, 0.2f - k * 0.2f / (1.0f + k), 1.0e-7f);
    // What B writes back is only the graininess times its slip velocity, scaled by 1 / (1 + k).
    EXPECT_EQ (newest (s.hairLineBack), graininess * s.contactB.slipVelocity / (1.0f + k));

    // A lifted bow makes no noise, though both contacts slip.
    TunedStrings lifted;
    auto& l = lifted.string (3);
    l.contactWeight = 1.0f;
    // With force 0 both contacts slip and nothing, not even rosin noise, reaches the lines.
    l.processSample (0.2f, 0.0f, 0.0f, false, graininess, 0.0f);
    EXPECT_FALSE (l.contactA.sticking);
    EXPECT_EQ (l.contactB.slipVelocity, 0.2f);
    EXPECT_EQ (newest (l.bridgeLine), 0.0f);
    EXPECT_EQ (newest (l.hairLineBack), 0.0f);
}

TEST (StringModel, ClearSilencesButKeepsTuningIndicesAndGenerators)
{
    TunedStrings strings;
    auto& s = strings.string (1);
    s.setFrequency (400.0f, 100.0f);
    s.pluckInput = 1.0f;
    // 3000 samples of bowing on top of a pluck build up heat, jitter and wave content for clear to
    // remove.
    for (int n = 0; n < 3000; ++n)
        s.processSample (0.3f, 0.6f, 0.0f, false, 0.05f, 0.001f);

    ASSERT_GT (s.contactA.fastHeat, 0.0f);
    ASSERT_GT (s.activity(), 0.0f);

    // The write indices are recorded to show that clear keeps each line's position.
    int32_t indices[8];
    for (int k = 0; k < 8; ++k)
        indices[k] = (s.*allLines[k]).writeIndex;

    const float delay = s.fingerDelay, jitter = s.contactA.jitter;
    const uint32_t noiseA = s.contactA.noiseState, noiseB = s.contactB.noiseState;

    s.clear();

    EXPECT_TRUE (isSilent (s));
    EXPECT_EQ (s.bridgeWave, 0.0f);
    EXPECT_EQ (s.nutLoss.state, 0.0f);
    EXPECT_EQ (s.fingerLossBack.state, 0.0f);
    for (int k = 0; k < 8; ++k)
    {
        // The buffers keep both their size and their write index, so no re-prepare is needed after
        // clear.
        EXPECT_EQ ((s.*allLines[k]).writeIndex, indices[k]);
        EXPECT_FALSE ((s.*allLines[k]).buffer.empty());
    }

    for (const auto* c : { &s.contactA, &s.contactB })
    {
        EXPECT_TRUE (c->sticking);
        EXPECT_EQ (c->slipVelocity, 0.0f);
        EXPECT_EQ (c->fastHeat, 0.0f);
        EXPECT_EQ (c->slowHeat, 0.0f);
    }

    // Tuning, finger stop, jitter and both noise generators survive clear unchanged.
    EXPECT_EQ (s.fingerDelay, delay);
    EXPECT_EQ (s.fingerStop, 100.0f);
    EXPECT_EQ (s.contactA.jitter, jitter);
    EXPECT_EQ (s.contactA.noiseState, noiseA);
    EXPECT_EQ (s.contactB.noiseState, noiseB);
}
