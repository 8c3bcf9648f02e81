// The block loops of the mode banks, on every instruction set this build has
// and this processor runs, against the banks' definition written out plainly
// here: each mode's output and stored history, and the order in which each
// resonator adds its outputs up.

#include "engine/InstructionSetTests.h"
#include "engine/EngineKernels.h"
#include "engine/EngineTestSupport.h"
#include "engine/MaterialResonanceBank.h"
#include "engine/ModalBank.h"
#include "engine/Random.h"
#include "engine/StringMaterial.h"
#include "engine/WoodBody.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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

// One sample of every mode in use, as the bank defines it: y = gain (x - x2)
// + b1 y1 + b2 y2; y1 takes y and y2 the previous y1, an output below 1e-15
// stored as 0, and a previous output below 1e-13 as well then. Returns the
// outputs (as computed or as stored) added in one strict chain in mode order.
template <int capacity>
float strictChainStep (ModalBank<capacity>& bank, float x, bool storedOutputs)
{
    const float d = x - bank.input2;
    bank.input2 = bank.input1;
    bank.input1 = x;
    float sum = 0.0f;

    for (int k = 0; k < bank.count; ++k)
    {
        const float y = bank.gain[k] * d + bank.b1[k] * bank.y1[k] + bank.b2[k] * bank.y2[k];
        const float previous = bank.y1[k];
        const bool tiny = std::fabs (y) < 1.0e-15f;
        bank.y1[k] = tiny ? 0.0f : y;
        bank.y2[k] = tiny && std::fabs (previous) < 1.0e-13f ? 0.0f : previous;
        sum += storedOutputs ? bank.y1[k] : y;
    }

    return sum;
}

class ModeBlockLoops : public test::EachInstructionSet
{
};

// Steps a copy of a bank through half a second of the test signal in blocks
// of several sizes with a block loop, and another copy sample by sample in a
// strict chain: the states must stay bit for bit the same, the sums within
// rounding of each other (far below -100 dB), and the same input must always
// give the same sums.
template <int capacity, typename Loop>
void expectOnlyTheRoundingDiffers (const ModalBank<capacity>& designed, double rate, bool storedOutputs, Loop loop, const char* name)
{
    static ModalBank<capacity> fast, again, reference;
    fast = again = reference = designed;

    const int length = static_cast<int> (0.5 * rate);
    std::vector<float> x (static_cast<size_t> (length)), y (x.size()), yAgain (x.size());
    double phase = 0.0;
    uint32_t noise = 0x5EEDu;
    for (int n = 0; n < length; ++n)
        x[static_cast<size_t> (n)] = bowedTestSignal (n, rate, phase, noise);

    const int blockSizes[] = { 1, 7, 64, 3, 256, 97, 8, 5 };
    for (int done = 0, b = 0; done < length; ++b)
    {
        const int n = std::min (blockSizes[b % 8], length - done);
        loop (fast, x.data() + done, y.data() + done, n);
        loop (again, x.data() + done, yAgain.data() + done, n);
        done += n;
    }

    double energy = 0.0, errorEnergy = 0.0, peak = 0.0, largestError = 0.0;

    for (int n = 0; n < length; ++n)
    {
        const double expected = strictChainStep (reference, x[static_cast<size_t> (n)], storedOutputs);
        const double error = y[static_cast<size_t> (n)] - expected;
        energy += expected * expected;
        errorEnergy += error * error;
        peak = std::max (peak, std::fabs (expected));
        largestError = std::max (largestError, std::fabs (error));
    }

    EXPECT_EQ (std::memcmp (y.data(), yAgain.data(), y.size() * sizeof (float)), 0) << name << " at " << rate;
    EXPECT_TRUE (test::sameModes (fast, reference)) << name << " at " << rate;
    ASSERT_GT (energy, 0.0);
    EXPECT_LT (10.0 * std::log10 (errorEnergy / energy + 1.0e-30), -100.0) << name << " at " << rate;
    EXPECT_LT (largestError, 1.0e-5 * peak) << name << " at " << rate;
}
} // namespace

TEST_P (ModeBlockLoops, InterleavedSumsDifferFromTheStrictChainOnlyInRounding)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        static WoodBody wood;
        wood.configure (rate);
        expectOnlyTheRoundingDiffers (wood.modes, rate, true, kernels->woodModes, "wood");

        for (int material = 0; material < 3; ++material)
        {
            static MaterialResonanceBank bank;
            bank.configure (rate, 0x00710117u ^ 0x5F1E5EEDu, stringMaterial (material));
            expectOnlyTheRoundingDiffers (bank.modes, rate, false, kernels->materialModes, "material");
        }
    }
}

TEST_P (ModeBlockLoops, PartialSumsJoinPairwiseInAFixedOrder)
{
    // From silence, one step with input 1 makes each mode's output its gain.
    // Values of very different size make every order of additions round
    // differently, so only the documented one gives these results: the
    // material bank's eight partial sums, the wood body's four.
    const float outputs[16] = { -1.0e-3f, -5.0f, -0.7f, -0.25f, 0.25f, -7.0f, 5.0f, -1.0e7f,
                                1.0f,     7.0f,  0.7f,  5.0f,   -2.5f, 1.0e7f, -0.7f, -2.5f };

    static ModalBank<materialModeCapacity> material;
    static ModalBank<woodModeCount> wood;
    material.removeModes();
    material.count = 16;
    wood.removeModes();
    for (int k = 0; k < 16; ++k)
    {
        material.setMode (k, outputs[k], 0.0f, 0.0f);
        wood.setMode (k, outputs[k], 0.0f, 0.0f);
    }
    material.clear();
    wood.clear();

    float p8[8] = {}, p4[4] = {}, chain = 0.0f;
    for (int k = 0; k < 16; ++k)
    {
        p8[k % 8] += outputs[k];
        p4[k % 4] += outputs[k];
        chain += outputs[k];
    }

    const float one = 1.0f;
    float eight, four;
    kernels->materialModes (material, &one, &eight, 1);
    kernels->woodModes (wood, &one, &four, 1);

    EXPECT_EQ (eight, ((p8[0] + p8[4]) + (p8[2] + p8[6])) + ((p8[1] + p8[5]) + (p8[3] + p8[7])));
    EXPECT_EQ (four, (p4[0] + p4[2]) + (p4[1] + p4[3]));

    // The values do tell the orders apart: neighbours joined first, or one
    // chain, give other sums.
    EXPECT_NE (eight, ((p8[0] + p8[1]) + (p8[2] + p8[3])) + ((p8[4] + p8[5]) + (p8[6] + p8[7])));
    EXPECT_NE (eight, ((p8[0] + p8[4]) + (p8[1] + p8[5])) + ((p8[2] + p8[6]) + (p8[3] + p8[7])));
    EXPECT_NE (four, (p4[0] + p4[1]) + (p4[2] + p4[3]));
    EXPECT_NE (eight, chain);
    EXPECT_NE (four, chain);
}

TEST_P (ModeBlockLoops, StoredSumsLeaveOutWhatTheHistoryFlushes)
{
    // A mode whose output is below 1e-15 is stored as 0: the wood body, which
    // adds stored outputs, does not hear it; the material bank, which adds
    // computed outputs, does.
    static ModalBank<materialModeCapacity> material;
    static ModalBank<woodModeCount> wood;
    material.removeModes();
    material.count = 8;
    wood.removeModes();
    material.setMode (0, 1.0e-14f, 0.0f, 0.0f);
    material.setMode (1, 4.0e-16f, 0.0f, 0.0f);
    wood.setMode (0, 1.0e-14f, 0.0f, 0.0f);
    wood.setMode (1, 4.0e-16f, 0.0f, 0.0f);
    material.clear();
    wood.clear();

    const float one = 1.0f;
    float computed, stored;
    kernels->materialModes (material, &one, &computed, 1);
    kernels->woodModes (wood, &one, &stored, 1);

    EXPECT_EQ (stored, 1.0e-14f);
    EXPECT_EQ (computed, 1.0e-14f + 4.0e-16f);
    EXPECT_EQ (material.y1[1], 0.0f); // flushed in both
    EXPECT_EQ (wood.y1[1], 0.0f);
}

TEST_P (ModeBlockLoops, ThreeWeightedSumsAreStrictChainsInModeOrder)
{
    static ModalBank<bodyModeCount> bank;
    alignas (32) float w0[bodyModeCount], w1[bodyModeCount], w2[bodyModeCount];
    uint32_t noise = 0xB0D1u;
    for (int k = 0; k < bodyModeCount; ++k)
    {
        bank.setMode (k, nextUniform (noise), 1.9f * nextUniform (noise) - 0.95f, -0.9f * nextUniform (noise));
        w0[k] = nextBipolar (noise);
        w1[k] = 1.0e4f * nextBipolar (noise);
        w2[k] = nextBipolar (noise) * 1.0e-3f;
    }
    bank.clear();
    auto reference = bank;

    for (int n = 0; n < 256; ++n)
    {
        const float x = n < 200 ? nextBipolar (noise) : 0.0f;
        float expected[3] = {};
        const float d = x - reference.input2;
        for (int k = 0; k < bodyModeCount; ++k)
        {
            const float y = reference.gain[k] * d + reference.b1[k] * reference.y1[k] + reference.b2[k] * reference.y2[k];
            expected[0] += w0[k] * y;
            expected[1] += w1[k] * y;
            expected[2] += w2[k] * y;
        }
        strictChainStep (reference, x, false);

        float sums[3];
        kernels->bodyModes (bank, w0, w1, w2, x, sums);
        ASSERT_EQ (sums[0], expected[0]) << n;
        ASSERT_EQ (sums[1], expected[1]) << n;
        ASSERT_EQ (sums[2], expected[2]) << n;
        ASSERT_TRUE (test::sameModes (bank, reference)) << n;
    }
}

INSTANTIATE_TEST_SUITE_P (InstructionSets, ModeBlockLoops,
                          ::testing::Values (InstructionSet::portable, InstructionSet::sse2, InstructionSet::avx2),
                          test::instructionSetTestName);
