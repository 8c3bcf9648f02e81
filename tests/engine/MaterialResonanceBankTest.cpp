/*
 * Tests the material resonance bank built from a string material, a sample rate and a seed. It
 * checks how many modes the design keeps, that the bank shuts off when the lowest mode leaves the
 * usable band, and that the seed alone decides the random part. It also checks that the dry
 * correction path passes DC whole and the material's share at Nyquist, that dry plus bank keeps
 * about unit power around each mode, and that decayed states flush to exact zeros while clear()
 * returns to a fresh design.
 */
#include "engine/EngineTestSupport.h"
#include "engine/MaterialResonanceBank.h"
#include "engine/Random.h"
#include "engine/StringMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

using namespace tovalin;

namespace
{
// Seed for every Bank not given one of its own; two banks built with it, the same rate and the
// same material must agree bit for bit.
constexpr uint32_t bankSeed = 0x00710117u ^ 0x5F1E5EEDu;
constexpr double pi = 3.141592653589793;

// Keeps its own copy of the material, so a test can change a field such as lowestModeHz and call
// configure again on the same bank.
struct Bank
{
    StringMaterial material;
    MaterialResonanceBank bank;

    // material is declared before bank, so it is built before configure reads it.
    Bank (double rate, int choice, uint32_t seed = bankSeed) : material (stringMaterial (choice))
    {
        bank.configure (rate, seed, material);
    }
};

// Counts nonzero gains from slot 0 up to the first zero, which relies on designed modes sitting at
// the front and padding having zero gain; a count of 232 with 227 designed modes returns 227.
int designedModes (const MaterialResonanceBank& bank)
{
    int n = 0;
    while (n < materialModeCapacity && bank.modes.gain[n] != 0.0f)
        ++n;
    return n;
}
} // namespace

TEST (MaterialResonanceBank, ModeCountFollowsTheMaterialAndTheRate)
{
    struct Case
    {
        double rate;
        int material, modes, modeCount;
    };

    // Stored counts are the designed modes rounded up to a multiple of 8: 214 to 216, 147 to 152,
    // 227 to 232, 163 to 168. Materials 0 and 2 agree, and every rate from 44.1 kHz up gives the
    // same counts.
    const Case cases[] = {
        { 22050.0, 0, 214, 216 }, { 22050.0, 1, 147, 152 }, { 22050.0, 2, 214, 216 },
        { 44100.0, 0, 227, 232 }, { 44100.0, 1, 163, 168 }, { 44100.0, 2, 227, 232 },
        { 48000.0, 0, 227, 232 }, { 48000.0, 1, 163, 168 }, { 48000.0, 2, 227, 232 },
        { 96000.0, 0, 227, 232 }, { 96000.0, 1, 163, 168 }, { 96000.0, 2, 227, 232 },
    };

    for (const auto& c : cases)
    {
        const Bank b (c.rate, c.material);
        EXPECT_EQ (b.bank.modes.count, c.modeCount) << c.rate << " material " << c.material;
        EXPECT_EQ (designedModes (b.bank), c.modes) << c.rate << " material " << c.material;

        // The padding up to a multiple of 8 is silent.
        for (int k = c.modes; k < materialModeCapacity; ++k)
            ASSERT_TRUE (b.bank.modes.gain[k] == 0.0f && b.bank.modes.b1[k] == 0.0f && b.bank.modes.b2[k] == 0.0f) << k;
    }
}

TEST (MaterialResonanceBank, StaysOffWhenTheLowestModeIsOutOfRange)
{
    struct Case
    {
        double rate;
        float lowestMode;
    };

    // fHigh is min(0.45 fs, 12000): 12000 at 48 kHz, 9922.5 at 22.05 kHz.
    for (const Case c : { Case { 48000.0, 0.0f }, Case { 48000.0, -100.0f }, Case { 48000.0, 12000.0f }, Case { 22050.0, 9922.5f } })
    {
        Bank b (c.rate, 0); // a working design first, which the next one must replace
        ASSERT_GT (b.bank.modes.count, 0);

        // An out-of-range lowest mode must wipe the earlier design, so both the count and every
        // gain slot go to zero.
        b.material.lowestModeHz = c.lowestMode;
        b.bank.configure (c.rate, bankSeed, b.material);
        EXPECT_EQ (b.bank.modes.count, 0) << c.lowestMode << " Hz at " << c.rate;
        EXPECT_EQ (designedModes (b.bank), 0);
    }

    // Just inside the range, one mode.
    Bank one (48000.0, 0);
    // 11999 Hz is just below the 12000 Hz limit at 48 kHz, so one mode fits and the count is
    // padded to 8.
    one.material.lowestModeHz = 11999.0f;
    one.bank.configure (48000.0, bankSeed, one.material);
    EXPECT_EQ (one.bank.modes.count, 8);
    EXPECT_EQ (designedModes (one.bank), 1);
}

TEST (MaterialResonanceBank, SameSeedGivesTheSameModesAndAnotherSeedOthers)
{
    // other differs from first only in its seed.
    const Bank first (48000.0, 0), second (48000.0, 0), other (48000.0, 0, 0x00710117u);

    EXPECT_EQ (std::memcmp (first.bank.modes.gain, second.bank.modes.gain, sizeof (first.bank.modes.gain)), 0);
    EXPECT_EQ (std::memcmp (first.bank.modes.b1, second.bank.modes.b1, sizeof (first.bank.modes.b1)), 0);
    EXPECT_EQ (std::memcmp (first.bank.modes.b2, second.bank.modes.b2, sizeof (first.bank.modes.b2)), 0);

    // Only b1 is compared for the other seed; a differing seed must move at least one of those
    // coefficients.
    EXPECT_NE (std::memcmp (first.bank.modes.b1, other.bank.modes.b1, sizeof (first.bank.modes.b1)), 0);
}

TEST (MaterialResonanceBank, DryPathKeepsTheLowsAndTheRestoredShareOfTheTop)
{
    // At 0 Hz both correction high-passes are shut; at half the rate they pass
    // with unity gain, leaving the share of the dry signal kept above 1500 Hz.
    for (int material = 0; material < 3; ++material)
    {
        const Bank b (48000.0, material);
        // The response is complex: DC must be exactly 1 with no phase, and Nyquist must be real
        // and equal to the material's kept share.
        const auto dc = filterResponseMagnitude (b.bank, 0.0f, 48000.0);
        const auto nyquist = filterResponseMagnitude (b.bank, 24000.0f, 48000.0);

        EXPECT_NEAR (dc.real(), 1.0, 1.0e-12);
        EXPECT_NEAR (dc.imag(), 0.0, 1.0e-12);
        EXPECT_NEAR (nyquist.real(), b.material.dryShareAbove1500Hz, 1.0e-6) << material;
        EXPECT_NEAR (nyquist.imag(), 0.0, 1.0e-6) << material;
    }
}

TEST (MaterialResonanceBank, OutputKeepsUnitPowerOnAverageAroundEveryMode)
{
    // The impulse response of dry signal plus stage, measured on a grid like the
    // design's, has near unit mean power within a whole tone of every mode.
    // Without the gain fit the windows stray from about 0.43 to 1.56.
    struct Case
    {
        double rate;
        int material;
    };

    for (const Case c : { Case { 48000.0, 0 }, Case { 48000.0, 1 }, Case { 22050.0, 0 } })
    {
        Bank b (c.rate, c.material);
        const int n = designedModes (b.bank);
        ASSERT_GT (n, 100);

        constexpr int length = 16384;
        std::vector<float> response (length);
        for (int i = 0; i < length; ++i)
        {
            // A unit impulse at sample 0, with the dry sample added to the bank output, so the
            // spectrum measures the whole path.
            const float m = i == 0 ? 1.0f : 0.0f;
            response[static_cast<size_t> (i)] = m + b.bank.process (m);
        }

        std::vector<double> modeHz (static_cast<size_t> (n));
        for (int j = 0; j < n; ++j)
        {
            // Poles of y = b1 y1 + b2 y2 are r e^(±iw) with b2 = -r² and b1 = 2r cos w, hence r =
            // sqrt(-b2) and f = acos(b1 / 2r) rate / 2π; b2 = -0.81 gives r = 0.9.
            const double r = std::sqrt (-static_cast<double> (b.bank.modes.b2[j]));
            modeHz[static_cast<size_t> (j)] = std::acos (b.bank.modes.b1[j] / (2.0 * r)) * c.rate / (2.0 * pi);
        }

        // The first and last modes set the span: 0.8 times the first up to 1.25 times the last,
        // capped at 0.49 of the rate to stay below Nyquist.
        const double lo = 0.8 * modeHz.front();
        const double hi = std::min (0.49 * c.rate, 1.25 * modeHz.back());
        constexpr int gridSize = 1024;
        std::vector<double> gridHz (gridSize), power (gridSize);

        for (int k = 0; k < gridSize; ++k)
        {
            // Log-spaced bin centres at (k + 0.5)/1024 of the span give each whole-tone window a
            // similar number of points.
            const double f = lo * std::pow (hi / lo, (k + 0.5) / gridSize);
            // A direct Fourier sum at f: the phasor turns by -2πf/rate each sample across all
            // 16384 samples.
            const std::complex<double> step = std::polar (1.0, -2.0 * pi * f / c.rate);
            std::complex<double> sum, phasor = 1.0;
            for (int i = 0; i < length; ++i)
            {
                sum += static_cast<double> (response[static_cast<size_t> (i)]) * phasor;
                phasor *= step;
            }
            gridHz[static_cast<size_t> (k)] = f;
            power[static_cast<size_t> (k)] = std::norm (sum);
        }

        // 2^(1/6) ≈ 1.1225, so each window runs from f/1.1225 up to 1.1225 f.
        const double wholeTone = std::pow (2.0, 1.0 / 6.0);
        double squaredDeviation = 0.0;

        for (int j = 0; j < n; ++j)
        {
            const double f = modeHz[static_cast<size_t> (j)];
            double mean = 0.0;
            int count = 0;
            for (int k = 0; k < gridSize; ++k)
            {
                if (gridHz[static_cast<size_t> (k)] >= f / wholeTone && gridHz[static_cast<size_t> (k)] < f * wholeTone)
                {
                    mean += power[static_cast<size_t> (k)];
                    ++count;
                }
            }
            // Fails if a mode's window holds no grid point, which would leave the mean undefined.
            ASSERT_GT (count, 0);
            mean /= count;
            squaredDeviation += (mean - 1.0) * (mean - 1.0);

            EXPECT_GT (mean, 0.8) << "mode " << j << " at " << f << " Hz, material " << c.material << ", " << c.rate;
            EXPECT_LT (mean, 1.35) << "mode " << j << " at " << f << " Hz, material " << c.material << ", " << c.rate;
        }

        // The RMS of (mean - 1) over all modes must stay below 0.12, tighter than the per-mode
        // bounds of 0.8 to 1.35.
        EXPECT_LT (std::sqrt (squaredDeviation / n), 0.12) << "material " << c.material << ", " << c.rate;
    }
}

TEST (MaterialResonanceBank, SilenceStaysExactlySilentAndClearForgetsTheSound)
{
    Bank b (48000.0, 0);
    const Bank fresh (48000.0, 0);

    // 2000 samples of sine, then 94000 of silence, about two seconds at 48 kHz in all.
    for (int i = 0; i < 96000; ++i)
        b.bank.process (i < 2000 ? std::sin (0.07f * static_cast<float> (i)) : 0.0f);

    // Decayed below 1e-15 everywhere: stored as exact zeros.
    EXPECT_EQ (b.bank.process (0.0f), 0.0f);
    for (int k = 0; k < materialModeCapacity; ++k)
        ASSERT_TRUE (b.bank.modes.y1[k] == 0.0f && b.bank.modes.y2[k] == 0.0f) << k;

    // One nonzero sample leaves fresh state for clear() to remove before the byte comparison with
    // an untouched bank.
    b.bank.process (0.5f);
    b.bank.clear();
    EXPECT_TRUE (test::sameModes (b.bank.modes, fresh.bank.modes));
    EXPECT_EQ (std::memcmp (&b.bank.dryCut, &fresh.bank.dryCut, sizeof (CorrectionFilter)), 0);
    EXPECT_EQ (std::memcmp (&b.bank.dryRestore, &fresh.bank.dryRestore, sizeof (CorrectionFilter)), 0);
}
