#include "engine/MaterialResonanceBank.h"
#include "engine/ModalBank.h"
#include "engine/Random.h"
#include "engine/StringMaterial.h"
#include "engine/WoodBody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace tovalin;

namespace
{
// Something like the instrument's output: a sawtooth with vibrato, bow noise
// and a swell, then silence.
float bowedTestSignal (int n, double rate, double& phase, uint32_t& noise)
{
    constexpr double pi = 3.141592653589793;
    const double t = n / rate;
    phase += 440.0 * (1.0 + 0.006 * std::sin (2.0 * pi * 5.8 * t)) / rate;
    phase -= std::floor (phase);
    const double swell = t < 0.4 ? std::sin (pi * t / 0.4) : 0.0;
    return static_cast<float> (swell * (0.3 * (2.0 * phase - 1.0) + 0.02 * nextBipolar (noise)));
}

// Steps two copies of a bank, one summed the resonator's way and one in a
// strict chain in mode order: the states must stay bit for bit the same, the
// sums within rounding of each other (far below -100 dB), and the same input
// must always give the same sum.
template <typename Sum, typename StrictSum, int capacity>
void expectOnlyTheRoundingDiffers (const ModalBank<capacity>& designed, double rate, const char* name)
{
    static ModalBank<capacity> fast, again, reference;
    fast = again = reference = designed;

    double phase = 0.0, energy = 0.0, errorEnergy = 0.0, peak = 0.0, largestError = 0.0;
    uint32_t noise = 0x5EEDu;

    for (int n = 0; n < static_cast<int> (0.5 * rate); ++n)
    {
        const float x = bowedTestSignal (n, rate, phase, noise);
        Sum sum, sumAgain;
        StrictSum strict;
        fast.step (x, sum);
        again.step (x, sumAgain);
        reference.step (x, strict);

        const float y = sum.result();
        const float expected = strict.result();
        ASSERT_EQ (sumAgain.result(), y) << name << " at " << rate << ", sample " << n;

        energy += static_cast<double> (expected) * expected;
        errorEnergy += (static_cast<double> (y) - expected) * (static_cast<double> (y) - expected);
        peak = std::max (peak, std::fabs (static_cast<double> (expected)));
        largestError = std::max (largestError, std::fabs (static_cast<double> (y) - expected));
    }

    EXPECT_EQ (std::memcmp (fast.y1, reference.y1, sizeof (fast.y1)), 0) << name << " at " << rate;
    EXPECT_EQ (std::memcmp (fast.y2, reference.y2, sizeof (fast.y2)), 0) << name << " at " << rate;
    ASSERT_GT (energy, 0.0);
    EXPECT_LT (10.0 * std::log10 (errorEnergy / energy + 1.0e-30), -100.0) << name << " at " << rate;
    EXPECT_LT (largestError, 1.0e-5 * peak) << name << " at " << rate;
}
} // namespace

TEST (ModalBank, InterleavedSumsDifferFromTheStrictChainOnlyInRounding)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        static WoodBody wood;
        wood.configure (rate);
        expectOnlyTheRoundingDiffers<WoodBody::Sum, InterleavedSum<1, ModeOutput::stored>> (wood.modes, rate, "wood");

        for (int material = 0; material < 3; ++material)
        {
            static MaterialResonanceBank bank;
            bank.configure (rate, 0x00710117u ^ 0x5F1E5EEDu, stringMaterial (material));
            expectOnlyTheRoundingDiffers<MaterialResonanceBank::Sum, InterleavedSum<1, ModeOutput::computed>> (
                bank.modes, rate, "material");
        }
    }
}

TEST (ModalBank, PartialSumsJoinPairwiseInAFixedOrder)
{
    // From silence, one step with input 1 makes each mode's output its gain.
    // Values of very different size make every order of additions round
    // differently, so only the documented one gives these results.
    const float outputs[16] = { 1.0e8f, 3.0f, -1.0e8f, 0.7f,  1.0f,    -1.0e8f, 5.0f,    1.0e8f,
                                0.25f,  1.0e7f, 2.5f,  -1.0e7f, 1.0e-3f, 7.0f,  -7.0f, 1.0e8f };

    ModalBank<16> bank;
    for (int k = 0; k < 16; ++k)
        bank.setMode (k, outputs[k], 0.0f, 0.0f);

    const auto stepOnce = [&bank] (auto& sum)
    {
        bank.clear();
        bank.step (1.0f, sum);
        return sum.result();
    };

    float p8[8] = {}, p4[4] = {}, chain = 0.0f;
    for (int k = 0; k < 16; ++k)
    {
        p8[k % 8] += outputs[k];
        p4[k % 4] += outputs[k];
        chain += outputs[k];
    }

    InterleavedSum<8, ModeOutput::computed> eight;
    InterleavedSum<4, ModeOutput::computed> four;
    InterleavedSum<1, ModeOutput::computed> one;
    EXPECT_EQ (stepOnce (eight), ((p8[0] + p8[4]) + (p8[2] + p8[6])) + ((p8[1] + p8[5]) + (p8[3] + p8[7])));
    EXPECT_EQ (stepOnce (four), (p4[0] + p4[2]) + (p4[1] + p4[3]));
    EXPECT_EQ (stepOnce (one), chain);
    EXPECT_NE (stepOnce (eight), chain); // the values do tell the orders apart
}

TEST (ModalBank, StoredSumsLeaveOutWhatTheHistoryFlushes)
{
    // A mode whose output is below 1e-15 is stored as 0: a sum of stored
    // outputs does not hear it, a sum of computed outputs does.
    ModalBank<4> bank;
    bank.setMode (0, 1.0e-14f, 0.0f, 0.0f);
    bank.setMode (1, 4.0e-16f, 0.0f, 0.0f);

    InterleavedSum<4, ModeOutput::stored> stored;
    InterleavedSum<4, ModeOutput::computed> computed;
    ModalBank<4> copy = bank;
    bank.step (1.0f, stored);
    copy.step (1.0f, computed);

    EXPECT_EQ (stored.result(), 1.0e-14f);
    EXPECT_EQ (computed.result(), 1.0e-14f + 4.0e-16f);
    EXPECT_EQ (bank.y1[1], 0.0f); // flushed in both
    EXPECT_EQ (copy.y1[1], 0.0f);
}

TEST (ModalBank, ThreeWeightedSumsAreStrictChainsInModeOrder)
{
    ModalBank<8> bank;
    float w0[8], w1[8], w2[8];
    uint32_t noise = 0xB0D1u;
    for (int k = 0; k < 8; ++k)
    {
        bank.setMode (k, nextUniform (noise), 1.9f * nextUniform (noise) - 0.95f, -0.9f * nextUniform (noise));
        w0[k] = nextBipolar (noise);
        w1[k] = 1.0e4f * nextBipolar (noise);
        w2[k] = nextBipolar (noise) * 1.0e-3f;
    }

    for (int n = 0; n < 64; ++n)
    {
        const float x = nextBipolar (noise);
        float expected[3] = {};
        const float d = x - bank.input2;
        float y[8];
        for (int k = 0; k < 8; ++k)
            y[k] = bank.gain[k] * d + bank.b1[k] * bank.y1[k] + bank.b2[k] * bank.y2[k];
        for (int k = 0; k < 8; ++k)
        {
            expected[0] += w0[k] * y[k];
            expected[1] += w1[k] * y[k];
            expected[2] += w2[k] * y[k];
        }

        ThreeWeightedSums sums (w0, w1, w2);
        bank.step (x, sums);
        ASSERT_EQ (sums.sum0, expected[0]) << n;
        ASSERT_EQ (sums.sum1, expected[1]) << n;
        ASSERT_EQ (sums.sum2, expected[2]) << n;
    }
}
