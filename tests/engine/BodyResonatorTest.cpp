/*
 * Tests a modal body resonator that is configured from a sample rate, a seed and the bright string
 * material. Every test builds its bodies through BrightBody and then either inspects the stored
 * two-pole coefficients (b1, b2, gain), the per-mode feedback, left and right weights and the
 * low-cut filter state, or drives process with an impulse or noise and checks what comes out.
 * modeFrequency turns each mode's coefficients back into hertz. The impulse test compares a direct
 * Fourier sum of the output with a transfer function built from those same coefficients. The last
 * test recomputes every sample with the portable kernel and separate per-channel filters.
 */
#include "engine/BodyResonator.h"
#include "engine/EngineKernels.h"
#include "engine/EngineTestSupport.h"
#include "engine/ParameterSnapshot.h"
#include "engine/Random.h"
#include "engine/StringMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>

using namespace tovalin;

namespace
{
// Seed shared by every BrightBody unless a test passes another, so two bodies built at the same
// rate compare equal bit for bit.
constexpr uint32_t bodySeed = 0x00710117u;
constexpr double pi = 3.141592653589793;

// Configures its body on construction, so a test needs no separate setup call before reading modes
// or calling process.
struct BrightBody
{
    BodyResonator body;
    explicit BrightBody (double rate, uint32_t seed = bodySeed)
    {
        body.configure (rate, seed, stringMaterial (MaterialChoice::bright));
    }
};

// With y[n] = b1 y[n-1] + b2 y[n-2], the poles are r e^(±iθ), with b2 = -r² and b1 = 2r cos θ. So
// r = √(-b2), θ = acos(b1 / 2r), and θ · rate / 2π is the frequency in hertz. For example, 1 kHz
// at 96 kHz gives θ ≈ 0.0654. This only holds while b2 is negative, that is, for a complex pole
// pair.
double modeFrequency (const BodyResonator& body, int k)
{
    const double r = std::sqrt (-static_cast<double> (body.modes.b2[k]));
    return std::acos (body.modes.b1[k] / (2.0 * r)) * body.sampleRate / (2.0 * pi);
}
} // namespace

TEST (BodyResonator, SameSeedGivesTheSameBodyAndAnotherSeedAnother)
{
    const BrightBody first (88200.0), second (88200.0), other (88200.0, bodySeed + 1);

    // memcmp compares bit patterns, so "same" here means exactly equal over all bodyModeCount
    // floats, with no tolerance.
    const auto sameArray = [] (const float* a, const float* b) { return std::memcmp (a, b, sizeof (float) * bodyModeCount) == 0; };

    EXPECT_TRUE (sameArray (first.body.modes.gain, second.body.modes.gain));
    EXPECT_TRUE (sameArray (first.body.modes.b1, second.body.modes.b1));
    EXPECT_TRUE (sameArray (first.body.feedbackWeight, second.body.feedbackWeight));
    EXPECT_TRUE (sameArray (first.body.leftWeight, second.body.leftWeight));
    EXPECT_TRUE (sameArray (first.body.rightWeight, second.body.rightWeight));

    // A seed one apart must already move the mode frequencies and the right-channel weights.
    EXPECT_FALSE (sameArray (first.body.modes.b1, other.body.modes.b1));
    EXPECT_FALSE (sameArray (first.body.rightWeight, other.body.rightWeight));
}

TEST (BodyResonator, SeededModesFillTheirSlotsFrom250HzTo10kHz)
{
    for (double rate : { 44100.0, 88200.0, 96000.0, 192000.0 })
    {
        const BrightBody b (rate);

        double previous = 0.0;
        // Slots 0 to 3 are skipped: their modes are covered by the single-mode test below and are
        // not required to lie in this band or in this order.
        for (int k = 4; k < bodyModeCount; ++k)
        {
            const double f = modeFrequency (b.body, k);
            EXPECT_GT (f, 251.0) << k << " at " << rate;
            EXPECT_LT (f, 9940.0) << k << " at " << rate;
            EXPECT_GT (f, previous) << k << " at " << rate; // one mode per slot, in slot order
            previous = f;
        }
    }

    // At a low internal rate the upper modes sit at 0.45 of the rate instead.
    const BrightBody low (16000.0);
    // At 16 kHz every mode, the first four included, must stay at or under 7200 Hz, with 1 Hz of
    // slack.
    for (int k = 0; k < bodyModeCount; ++k)
        EXPECT_LE (modeFrequency (low.body, k), 0.45 * 16000.0 + 1.0) << k;
}

TEST (BodyResonator, Mode540SoundsInBothChannelsButFeedsNothingBack)
{
    // One signature mode at a time, the others silenced.
    struct Case
    {
        int mode;
        bool feedsBack;
    };

    for (const Case c : { Case { 2, false }, Case { 1, true }, Case { 0, true }, Case { 3, true } })
    {
        BrightBody b (96000.0);
        for (int k = 0; k < bodyModeCount; ++k)
            if (k != c.mode)
                b.body.modes.gain[k] = 0.0f;

        // Energies are summed over 4000 samples after a unit impulse; the feedback sum is of
        // magnitudes, so any nonzero feedback sample makes it positive.
        double left = 0.0, right = 0.0, feedback = 0.0;
        for (int n = 0; n < 4000; ++n)
        {
            float l, r;
            b.body.process (n == 0 ? 1.0f : 0.0f, l, r);
            left += static_cast<double> (l) * l;
            right += static_cast<double> (r) * r;
            feedback += std::abs (b.body.bodyFeedback);
        }

        EXPECT_GT (left, 0.0) << c.mode;
        // The summed energies must be exactly equal, not just close, for each of the four modes.
        EXPECT_EQ (left, right) << c.mode; // signature modes weigh both channels alike
        if (c.feedsBack)
            EXPECT_GT (feedback, 0.0) << c.mode;
        else
            EXPECT_EQ (feedback, 0.0) << c.mode;
    }
}

TEST (BodyResonator, ImpulseResponseIsTheModesThroughAFourthOrderButterworthLowCut)
{
    // The response predicted from the stored coefficients: the weighted modes,
    // then two trapezoidal state-variable high-passes at 300 Hz.
    const double rate = 96000.0;
    BrightBody b (rate);

    // 2^17 = 131072 samples, about 1.37 s at 96 kHz. The finite Fourier sum can only match the
    // transform within tolerance once the response has died away. The arrays are static, 512 KB
    // each, so they do not sit on the stack.
    constexpr int length = 1 << 17;
    static float left[length], right[length];
    for (int n = 0; n < length; ++n)
        b.body.process (n == 0 ? 1.0f : 0.0f, left[n], right[n]);

    // Prewarped bilinear cutoff: tan(π · 300 / 96000) ≈ 0.009818.
    const double g = std::tan (pi * 300.0 / rate);

    for (double f : { 80.0, 200.0, 300.0, 470.0, 1000.0, 2500.0, 7000.0 })
    {
        // z here is e^(-iω), which is z⁻¹ in the usual notation, so the polynomials below read in
        // powers of the delay.
        const std::complex<double> z = std::polar (1.0, -2.0 * pi * f / rate);
        // The bilinear transform, normalised to the cutoff, so each section below is s²/(s² + k s
        // + 1).
        const std::complex<double> s = (1.0 - z) / (g * (1.0 + z));
        std::complex<double> lowCut = 1.0;
        for (double k : { 1.8477458, 0.7653452 })
            lowCut *= s * s / (s * s + k * s + 1.0);

        // (The two sections together are the prewarped fourth-order Butterworth,
        // up to the seven digits of their damping constants.)
        const double butterworth = 1.0 / std::sqrt (1.0 + std::pow (g / std::tan (pi * f / rate), 8.0));
        // This checks the predicted filter itself. At 300 Hz the ratio of tangents is 1, so both
        // sides equal 1/√2.
        ASSERT_NEAR (std::abs (lowCut), butterworth, 1.0e-4 * butterworth);

        std::complex<double> modesLeft, modesRight;
        for (int k = 0; k < bodyModeCount; ++k)
        {
            // Each mode is gain · (1 − z²)/(1 − b1 z − b2 z²), with zeros at DC and at Nyquist,
            // and is then weighted into each channel.
            const std::complex<double> mode = static_cast<double> (b.body.modes.gain[k]) * (1.0 - z * z)
                                              / (1.0 - static_cast<double> (b.body.modes.b1[k]) * z - static_cast<double> (b.body.modes.b2[k]) * z * z);
            modesLeft += static_cast<double> (b.body.leftWeight[k]) * mode;
            modesRight += static_cast<double> (b.body.rightWeight[k]) * mode;
        }

        // phasor steps through z^n by one multiplication per sample, which gives Σ x[n] e^(-iωn).
        std::complex<double> measuredLeft, measuredRight, phasor = 1.0;
        for (int n = 0; n < length; ++n)
        {
            measuredLeft += static_cast<double> (left[n]) * phasor;
            measuredRight += static_cast<double> (right[n]) * phasor;
            phasor *= z;
        }

        const auto expectedLeft = modesLeft * lowCut;
        const auto expectedRight = modesRight * lowCut;
        // The absolute 1e-6 keeps the check meaningful where the expected value is tiny, such as
        // deep in the stop band at 80 Hz.
        EXPECT_LT (std::abs (measuredLeft - expectedLeft), 1.0e-3 * std::abs (expectedLeft) + 1.0e-6) << f << " Hz";
        EXPECT_LT (std::abs (measuredRight - expectedRight), 1.0e-3 * std::abs (expectedRight) + 1.0e-6) << f << " Hz";
    }
}

TEST (BodyResonator, DecaysToExactSilenceAndClearRestoresTheConfiguredState)
{
    BrightBody b (88200.0);
    const BrightBody fresh (88200.0);
    // Fixed noise seed, so the 4410 samples (50 ms at 88.2 kHz) of excitation are the same on
    // every run.
    uint32_t noise = 12345u;

    float l = 1.0f, r = 1.0f;
    for (int n = 0; n < 4410; ++n)
        b.body.process (nextBipolar (noise), l, r);
    EXPECT_NE (l, 0.0f);

    // Four seconds of zero input, 352800 samples, for the modes and the low cut to decay and
    // flush.
    for (int n = 0; n < 88200 * 4; ++n)
        b.body.process (0.0f, l, r);

    // Every state below 1e-15 is stored as 0, so silence is exact.
    EXPECT_EQ (l, 0.0f);
    EXPECT_EQ (r, 0.0f);
    EXPECT_EQ (b.body.bodyFeedback, 0.0f);
    for (int k = 0; k < bodyModeCount; ++k)
        ASSERT_TRUE (b.body.modes.y1[k] == 0.0f && b.body.modes.y2[k] == 0.0f) << k;
    for (const auto& section : b.body.lowCutState)
        for (const float state : section)
            EXPECT_EQ (state, 0.0f);

    // Sound again, then clear: identical to a fresh configuration.
    for (int n = 0; n < 100; ++n)
        b.body.process (nextBipolar (noise), l, r);
    // clear must reset the mode states, the filter state and the feedback, leaving the
    // coefficients as configured.
    b.body.clear();
    EXPECT_TRUE (test::sameModes (b.body.modes, fresh.body.modes));
    EXPECT_EQ (b.body.lowCutState[1][3], 0.0f);
    EXPECT_EQ (b.body.bodyFeedback, 0.0f);
}

// Both channels go through the low cut side by side: each gets exactly what
// its own two sections, run one after the other, give (the integrators'
// flushes to zero included, as the body decays to silence).
TEST (BodyResonator, EachChannelGetsWhatItsOwnLowCutSectionsGive)
{
    // The copies of the modes and filters are taken before any processing, so they start from the
    // same state and step in lockstep with the body.
    BrightBody b (96000.0);
    ModalBank<bodyModeCount> modes = b.body.modes;
    StateVariableFilter left[2] = { b.body.lowCut[0], b.body.lowCut[1] };
    StateVariableFilter right[2] = { b.body.lowCut[0], b.body.lowCut[1] };
    uint32_t noise = 77u;

    for (int n = 0; n < 96000 * 3; ++n)
    {
        // 20000 samples of half-scale noise, then 100 samples at 3e4 to drive the states far up,
        // then silence for the rest of the three seconds.
        const float in = n < 20000 ? 0.5f * nextBipolar (noise) : (n < 20100 ? 3.0e4f : 0.0f);
        float l = 0.0f, r = 0.0f;
        b.body.process (in, l, r);

        float sums[3];
        // sums[0] is the feedback and sums[1] and sums[2] are the left and right mode sums, as the
        // three checks below use them.
        engineKernels (InstructionSet::portable)->bodyModes (modes, b.body.feedbackWeight, b.body.leftWeight, b.body.rightWeight, in, sums);
        const float expectedLeft = left[1].highPass (left[0].highPass (sums[1]));
        const float expectedRight = right[1].highPass (right[0].highPass (sums[2]));

        // memcmp demands bit-identical floats, so even +0 and −0 count as different.
        ASSERT_EQ (std::memcmp (&l, &expectedLeft, sizeof (float)), 0) << n;
        ASSERT_EQ (std::memcmp (&r, &expectedRight, sizeof (float)), 0) << n;
        ASSERT_EQ (std::memcmp (&b.body.bodyFeedback, &sums[0], sizeof (float)), 0) << n;
    }

    EXPECT_TRUE (b.body.silent());
    EXPECT_TRUE (left[0].silent() && left[1].silent() && right[0].silent() && right[1].silent());
}
