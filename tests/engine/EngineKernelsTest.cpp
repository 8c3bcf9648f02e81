// The vector kernels of the resonators and the decimator against the portable
// ones: for every instruction set this build has and this processor runs,
// the same inputs give the same bits, states included, whatever the block
// size. (The strings' kernel is held the same way in StringWaveguidesTest.)

#include "engine/InstructionSetTests.h"
#include "engine/BodyResonator.h"
#include "engine/EngineKernels.h"
#include "engine/EngineTestSupport.h"
#include "engine/HalfbandDecimator.h"
#include "engine/MaterialResonanceBank.h"
#include "engine/Random.h"
#include "engine/StringMaterial.h"
#include "engine/WoodBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace tovalin;

namespace
{
// A bowed-like signal that swells and falls to exact silence, so that the
// banks' flushes to zero are reached too.
std::vector<float> testSignal (int samples, uint32_t seed)
{
    std::vector<float> x (static_cast<size_t> (samples));
    double phase = 0.0;

    for (int n = 0; n < samples; ++n)
    {
        phase += 0.0123 + 0.0004 * std::sin (n * 0.001);
        phase -= std::floor (phase);
        const double swell = n < samples / 2 ? std::sin (3.14159 * n / (samples / 2)) : 0.0;
        x[static_cast<size_t> (n)] = static_cast<float> (swell * (0.3 * (2.0 * phase - 1.0) + 0.02 * nextBipolar (seed)));
    }

    return x;
}

// Block sizes that cover single samples, odd lengths and the largest block.
const int blockSizes[] = { 1, 7, 64, 3, 256, 97, 8, 5 };

template <typename Bank>
bool sameBits (const Bank& a, const Bank& b)
{
    return std::memcmp (&a, &b, sizeof (Bank)) == 0;
}

// Feeds x in blocks of every size above through the portable kernels of one
// bank and the given kernels of the other; returns whether the outputs are the same bits.
template <typename Bank>
bool sameOutputsInBlocks (Bank& portable, Bank& vector, const std::vector<float>& x, const EngineKernels* kernels)
{
    std::vector<float> a (x.size()), b (x.size());

    for (size_t done = 0, k = 0; done < x.size(); ++k)
    {
        const int n = std::min (blockSizes[k % 8], static_cast<int> (x.size() - done));
        portable.processBlock (x.data() + done, a.data() + done, n);
        vector.processBlock (x.data() + done, b.data() + done, n, kernels);
        done += static_cast<size_t> (n);
    }

    return std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

class KernelsMatchThePortableLoops : public test::EachInstructionSet
{
};
} // namespace

TEST_P (KernelsMatchThePortableLoops, MaterialAndWoodBanks)
{
    for (double rate : { 44100.0, 96000.0 })
    {
        const auto x = testSignal (static_cast<int> (rate), 0x1234u);

        // The materials' own banks (29 and 21 groups of eight modes), and
        // banks cut to 1, 2 and 4 groups, so that every count of groups left
        // over after the kernels' runs of several groups side by side occurs.
        struct Case
        {
            int material, groups; // 0: as configured
        };

        for (const Case c : { Case { 0, 0 }, Case { 1, 0 }, Case { 2, 0 }, Case { 0, 1 }, Case { 0, 2 }, Case { 2, 4 } })
        {
            const int material = c.material;
            static MaterialResonanceBank portable, vector;
            portable.configure (rate, 0x00710117u ^ 0x5F1E5EEDu, stringMaterial (material));
            if (c.groups > 0)
                portable.modes.count = 8 * c.groups;
            vector = portable;

            EXPECT_TRUE (sameOutputsInBlocks (portable, vector, x, kernels)) << "material " << material << ", " << c.groups << " groups at " << rate;
            EXPECT_TRUE (sameBits (portable, vector)) << "material " << material << ", " << c.groups << " groups at " << rate;
        }

        static WoodBody portable, vector;
        portable.configure (rate);
        vector = portable;

        EXPECT_TRUE (sameOutputsInBlocks (portable, vector, x, kernels)) << "wood at " << rate;
        EXPECT_TRUE (sameBits (portable, vector)) << "wood at " << rate;
    }
}

TEST_P (KernelsMatchThePortableLoops, Body)
{
    static BodyResonator portable, vector;
    portable.configure (96000.0, 0x00710117u, stringMaterial (0));
    vector = portable;
    const auto x = testSignal (96000, 0x4321u);

    for (size_t n = 0; n < x.size(); ++n)
    {
        float pl, pr, vl, vr;
        portable.process (x[n], pl, pr);
        vector.process (x[n], vl, vr, kernels);
        ASSERT_TRUE (std::memcmp (&pl, &vl, sizeof (float)) == 0 && std::memcmp (&pr, &vr, sizeof (float)) == 0
                     && std::memcmp (&portable.bodyFeedback, &vector.bodyFeedback, sizeof (float)) == 0)
            << "sample " << n;
    }

    EXPECT_TRUE (sameBits (portable, vector));
}

TEST_P (KernelsMatchThePortableLoops, Decimator)
{
    const auto x = testSignal (48000, 0x5555u);
    constexpr int room = HalfbandDecimator::historyRoom;
    HalfbandDecimator portable, vector;
    designHalfbandFir (portable.taps);
    designHalfbandFir (vector.taps);

    float first[2][room + 256], second[2][room + 256], a[256], b[256];

    for (size_t done = 0, k = 0; 2 * done + 1 < x.size(); ++k)
    {
        const int n = std::min (blockSizes[k % 8], static_cast<int> ((x.size() - 2 * done) / 2));
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
            {
                first[c][room + i] = x[2 * (done + static_cast<size_t> (i))];
                second[c][room + i] = x[2 * (done + static_cast<size_t> (i)) + 1];
            }

        portable.processBlock (first[0] + room, second[0] + room, a, n);
        kernels->decimate (vector, first[1] + room, second[1] + room, b, n);
        ASSERT_EQ (std::memcmp (a, b, static_cast<size_t> (n) * sizeof (float)), 0) << "block " << k;
        done += static_cast<size_t> (n);
    }

    EXPECT_TRUE (sameBits (portable, vector));
}

INSTANTIATE_TEST_SUITE_P (InstructionSets, KernelsMatchThePortableLoops, ::testing::Values (InstructionSet::sse2, InstructionSet::avx2),
                          test::instructionSetTestName);
