/*
 * Checks the wood body's fixed mode table and its filter response. The table test pins the first
 * ten entries in table order and checks the frequency range, the one-decimal rounding, the counts
 * per frequency band, distinct frequencies and evenly split signs. The response test feeds an
 * impulse, takes the transform of the result at several frequencies, and compares it with a
 * prediction built from the object's own low-pass coefficient and per-mode gain and feedback
 * coefficients.
 */
#include "engine/WoodBody.h"
#include "engine/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <set>
#include <vector>

using namespace tovalin;

TEST (WoodBody, ModeTableHasTheBodysDensityAndBalancedSigns)
{
    // Listed in table order, which is not sorted by frequency.
    const std::pair<float, float> firstTen[] = { { 986.7f, 1.0f }, { 4240.9f, 1.0f }, { 290.7f, -1.0f }, { 4215.4f, -1.0f }, { 507.5f, 1.0f },
                                                 { 735.2f, 1.0f }, { 2819.8f, -1.0f }, { 701.5f, 1.0f }, { 1118.7f, -1.0f }, { 197.3f, 1.0f } };
    for (int k = 0; k < 10; ++k)
    {
        EXPECT_EQ (woodModeFrequency[k], firstTen[k].first) << k;
        EXPECT_EQ (woodModeSign[k], firstTen[k].second) << k;
    }

    // Band edges in Hz and the number of modes in each band.
    const double edges[] = { 0.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 1.0e9 };
    // The counts add up to 100. Every frequency falls in exactly one band, so the test passes only
    // with 100 modes, of which 50 must be positive.
    const int expectedCounts[] = { 8, 23, 19, 18, 26, 6 };
    int counts[6] = {};
    int positive = 0;
    std::set<float> distinct;

    for (int k = 0; k < woodModeCount; ++k)
    {
        const float f = woodModeFrequency[k];
        EXPECT_GE (f, 183.5f) << k;
        EXPECT_LE (f, 4689.9f) << k;
        // Multiplying by ten must give an integer to within 1e-3; for example, 986.7 gives 9867.
        EXPECT_NEAR (f * 10.0f, std::round (f * 10.0f), 1.0e-3f) << k; // one decimal
        for (int band = 0; band < 6; ++band)
            if (f >= edges[band] && f < edges[band + 1])
                ++counts[band];

        EXPECT_TRUE (woodModeSign[k] == 1.0f || woodModeSign[k] == -1.0f) << k;
        positive += woodModeSign[k] > 0.0f ? 1 : 0;
        distinct.insert (f);
    }

    for (int band = 0; band < 6; ++band)
        EXPECT_EQ (counts[band], expectedCounts[band]) << "band from " << edges[band] << " Hz";
    EXPECT_EQ (positive, 50);
    // A set keeps only unique values, so its size equals the mode count only when no two modes
    // share a frequency.
    EXPECT_EQ (distinct.size(), static_cast<size_t> (woodModeCount));
}

TEST (WoodBody, ImpulseResponseIsTheLowCutSignalPlusTheModes)
{
    // Predicted from the stored coefficients: 0.8 of the signal above the
    // two-pole 4.5 kHz low-pass, a fifth of the signal, and 0.8 of the modes.
    const double rate = 48000.0;
    constexpr double pi = 3.141592653589793;
    static WoodBody wood;
    wood.configure (rate);

    // 32768 samples stand in for the infinite sum of the transform, so the response must have
    // decayed by the end of the buffer.
    constexpr int length = 1 << 15;
    std::vector<float> response (length);
    for (int n = 0; n < length; ++n)
        response[static_cast<size_t> (n)] = wood.process (n == 0 ? 1.0f : 0.0f);

    for (double f : { 0.0, 120.0, 290.7, 1000.0, 4000.0, 9000.0, 20000.0 })
    {
        // z here is e^(-jω), the unit delay on the unit circle, so every formula below is written
        // in powers of the delay.
        const std::complex<double> z = std::polar (1.0, -2.0 * pi * f / rate);
        const double c = wood.lowpassCoef;
        // A one-pole low-pass c / (1 - (1-c)·delay). Squaring it gives the two-pole low-pass, and
        // 1 minus that is the part above the cut. At 0 Hz the one-pole is c/c = 1, so the part
        // above the cut is 0.
        const std::complex<double> onePole = c / (1.0 - (1.0 - c) * z);

        std::complex<double> modes;
        for (int k = 0; k < woodModeCount; ++k)
            modes += static_cast<double> (wood.modes.gain[k]) * (1.0 - z * z)
                     / (1.0 - static_cast<double> (wood.modes.b1[k]) * z - static_cast<double> (wood.modes.b2[k]) * z * z);

        // At 0 Hz the first and last terms vanish, leaving 0.2, the value the steady-input check
        // below expects.
        const std::complex<double> expected = 0.8 * (1.0 - onePole * onePole) + 0.2 + 0.8 * modes;

        // Sums response[n]·z^n by carrying the power of z along in a phasor, which is one
        // transform bin at f.
        std::complex<double> measured, phasor = 1.0;
        for (int n = 0; n < length; ++n)
        {
            measured += static_cast<double> (response[static_cast<size_t> (n)]) * phasor;
            phasor *= z;
        }

        // A relative tolerance of 1e-4, plus an absolute floor of 1e-5 for frequencies where the
        // expected value is small.
        EXPECT_LT (std::abs (measured - expected), 1.0e-4 * std::abs (expected) + 1.0e-5) << f << " Hz";
    }

    // A steady input settles to a fifth of itself (the modes do not pass DC).
    wood.clear();
    float y = 0.0f;
    for (int n = 0; n < 48000; ++n)
        y = wood.process (1.0f);
    EXPECT_NEAR (y, 0.2f, 1.0e-6f);
}
