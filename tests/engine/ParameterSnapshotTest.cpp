/*
 * Tests how a ParameterSnapshot becomes the engine's derived state. It checks the grit curves at
 * fixed points and when the output gain snaps or ramps. It checks the shelves' gains and stability
 * from 8 to 192 kHz, and that shelves and string tuning are redesigned only when their parameter
 * moves far enough. Tests read state through the engine's view and plant sentinel values through
 * TestSetUp to see whether setParameters rewrote them.
 */
#include "engine/EngineTestSupport.h"
#include "engine/TestSetUp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace tovalin;

namespace
{
// Evaluates the biquad at z = e^(-jω) with ω = 2π·hz/rate, so hz 0 gives z = 1 (the DC gain) and
// hz = rate/2 gives z = -1 (the Nyquist gain).
std::complex<double> response (const ShelfFilter& f, double hz, double rate)
{
    const auto z = std::polar (1.0, -2.0 * 3.141592653589793 * hz / rate);
    return (static_cast<double> (f.b0) + static_cast<double> (f.b1) * z + static_cast<double> (f.b2) * z * z)
           / (1.0 + static_cast<double> (f.a1) * z + static_cast<double> (f.a2) * z * z);
}

bool stable (const ShelfFilter& f)
{
    // Both poles of 1 + a1 z^-1 + a2 z^-2 inside the unit circle.
    return std::fabs (f.a2) < 1.0f && std::fabs (f.a1) < 1.0f + f.a2;
}

// Amplitude ratio to decibels: a gain of 2 gives about 6.02 dB, and a gain of 0 gives minus
// infinity.
double db (double gain) { return 20.0 * std::log10 (gain); }
} // namespace

TEST (ParameterSnapshot, GritCurvesPassThroughTheirPoints)
{
    struct Case
    {
        float grit, a, b, c;
    };

    // Grit -0.5 matches 0 and 1.5 matches 1, so each curve holds its end values outside [0, 1].
    const Case cases[] = {
        { -0.5f, 0.15f, 0.2f, 0.04f }, { 0.0f, 0.15f, 0.2f, 0.04f }, { 0.3f, 0.45f, 1.0f, 0.13f },
        { 0.35f, 0.5f, 1.0f, 0.145f }, { 0.4f, 0.5f, 1.0f, 0.16f },  { 0.5f, 0.5f, 1.0f, 0.2f },
        { 1.0f, 0.8f, 1.0f, 0.55f },   { 1.5f, 0.8f, 1.0f, 0.55f },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (roughnessFromGrit (c.grit), c.a, 1.0e-6f) << c.grit;
        EXPECT_NEAR (wobbleFromGrit (c.grit), c.b, 1.0e-6f) << c.grit;
        EXPECT_NEAR (biteFromGrit (c.grit), c.c, 1.0e-6f) << c.grit;
    }
}

TEST (ParameterSnapshot, OutputGainSnapsAfterResetAndRampsOtherwise)
{
    ParameterSnapshot s;
    s.volumeDb = 12.0f;
    auto engine = test::preparedEngine (48000.0, s);
    // The -24 dB target below is this one times 10^(-36/20) ≈ 0.0158, matching the 36 dB step.
    EXPECT_NEAR (engine->view().output.gainTarget, 0.27868f, 1.0e-5f);
    // A freshly prepared engine starts at its target instead of ramping from another value.
    EXPECT_EQ (engine->view().output.gain, engine->view().output.gainTarget);

    s.volumeDb = -24.0f;
    engine->setParameters (s);
    EXPECT_NEAR (engine->view().output.gainTarget, 0.0044167f, 1.0e-7f);
    EXPECT_NEAR (engine->view().output.gain, 0.27868f, 1.0e-5f); // the output chain ramps towards it

    // After reset the next setParameters snaps the gain straight to its target.
    engine->reset();
    engine->setParameters (s);
    EXPECT_EQ (engine->view().output.gain, engine->view().output.gainTarget);
}

TEST (ParameterSnapshot, ShelvesGiveTheirGainsAndStayStable)
{
    for (double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        for (float gain : { -12.0f, -3.0f, 0.0f, 6.5f, 12.0f })
        {
            ParameterSnapshot s;
            s.bassDb = gain;
            s.trebleDb = gain;
            auto engine = test::preparedEngine (rate, s);

            const auto& low = engine->view().output.bass;
            const auto& high = engine->view().output.treble;
            EXPECT_TRUE (stable (low)) << rate << " " << gain;
            EXPECT_TRUE (stable (high)) << rate << " " << gain;
            // Single-precision coefficients of a 150 Hz corner at 192 kHz are
            // good to a few hundredths of a decibel at DC.
            EXPECT_NEAR (db (std::abs (response (low, 0.0, rate))), gain, 0.06) << rate;
            // A low shelf leaves Nyquist at 0 dB and a high shelf leaves DC at 0 dB, whatever the
            // gain.
            EXPECT_NEAR (db (std::abs (response (low, rate / 2, rate))), 0.0, 0.01) << rate;
            EXPECT_NEAR (db (std::abs (response (high, 0.0, rate))), 0.0, 0.01) << rate;
            EXPECT_NEAR (db (std::abs (response (high, rate / 2, rate))), gain, 0.01) << rate;

            // At 0 dB the numerator equals the denominator, so the shelf passes everything
            // unchanged.
            if (gain == 0.0f)
            {
                EXPECT_EQ (low.b0, 1.0f);
                EXPECT_EQ (low.b1, low.a1);
                EXPECT_EQ (low.b2, low.a2);
                EXPECT_EQ (high.b0, 1.0f);
            }
        }
    }
}

TEST (ParameterSnapshot, DerivedStateIsRecomputedOnlyOnChange)
{
    ParameterSnapshot s;
    s.bassDb = 3.0f;
    auto engine = test::preparedEngine (48000.0, s);

    // A change below the threshold leaves the design alone.
    TestSetUp::of (*engine).output.bass.b0 = 123.0f;
    // A step of 5e-7 dB stays below the redesign threshold.
    s.bassDb = 3.0000005f;
    engine->setParameters (s);
    EXPECT_EQ (engine->view().output.bass.b0, 123.0f);

    s.bassDb = 3.1f;
    engine->setParameters (s);
    EXPECT_NE (engine->view().output.bass.b0, 123.0f);

    // a4: 0.00005 Hz does not retune, 0.1 Hz retunes all four strings.
    EXPECT_NEAR (engine->view().strings.openFrequency[0], 195.556f, 0.001f);
    // The open strings are a4 scaled by fifths: 440·(2/3)² ≈ 195.556, 440·2/3 ≈ 293.333 and
    // 440·3/2 = 660.
    EXPECT_NEAR (engine->view().strings.openFrequency[1], 293.333f, 0.001f);
    EXPECT_EQ (engine->view().strings.openFrequency[2], 440.0f);
    EXPECT_EQ (engine->view().strings.openFrequency[3], 660.0f);

    TestSetUp::of (*engine).strings.voices[2].tunedFor.frequency = 5.0f;
    s.a4 = 440.00005f;
    engine->setParameters (s);
    EXPECT_EQ (engine->view().strings.voices[2].tunedFor.frequency, 5.0f);

    s.a4 = 440.1f;
    engine->setParameters (s);
    // A retune sets tunedFor.frequency to -1, overwriting the sentinel.
    EXPECT_EQ (engine->view().strings.voices[2].tunedFor.frequency, -1.0f);
    EXPECT_NEAR (engine->view().strings.openFrequency[2], 440.1f, 1.0e-4f);
    // 440.1·3/2 = 660.15, so the top string follows the new a4 by the same fifth.
    EXPECT_NEAR (engine->view().strings.voices[3].frequency, 660.15f, 1.0e-3f);
    EXPECT_EQ (engine->view().strings.voices[0].openIntonationCents, 10.0f);
    EXPECT_EQ (engine->view().strings.voices[3].openIntonationCents, 4.0f);
}
