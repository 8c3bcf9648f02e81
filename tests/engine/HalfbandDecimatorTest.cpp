/*
 * Checks the half-band FIR that designHalfbandFir writes and a HalfbandDecimator built on it. The
 * taps must mirror, sum to one and vanish at every second place from the centre, and three of them
 * are pinned. The decimator must pass a constant and almost remove a tone above the half band.
 */
#include "engine/HalfbandDecimator.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovalin;

TEST (HalfbandDecimator, TapsAreSymmetricNormalisedAndHalfBand)
{
    float taps[halfbandTapCount];
    designHalfbandFir (taps);

    double sum = 0.0;
    for (int i = 0; i < halfbandTapCount; ++i)
    {
        EXPECT_EQ (taps[i], taps[halfbandTapCount - 1 - i]) << i;
        sum += taps[i];
        // Index 31 is taken as the centre; taps an even, non-zero distance from it are the
        // half-band zeros.
        const int distance = std::abs (i - 31);
        if (distance != 0 && distance % 2 == 0)
            EXPECT_LT (std::fabs (taps[i]), 1.0e-15f) << i;
    }

    EXPECT_NEAR (sum, 1.0, 1.0e-6);
    EXPECT_FLOAT_EQ (taps[31], 0.49999997f);
    EXPECT_FLOAT_EQ (taps[30], 0.31707287f);
    EXPECT_FLOAT_EQ (taps[0], -2.4015253e-5f);
}

TEST (HalfbandDecimator, PassesDcAndRejectsTheUpperBand)
{
    HalfbandDecimator decimator;
    designHalfbandFir (decimator.taps);

    float last = 0.0f;
    for (int i = 0; i < 200; ++i)
        last = decimator.process (1.0f, 1.0f);
    EXPECT_NEAR (last, 1.0f, 1.0e-5f);

    // A tone at 3/4 of the output rate's Nyquist, above the half band, folds
    // away: its decimated energy is tiny.
    HalfbandDecimator high;
    designHalfbandFir (high.taps);
    double energy = 0.0;
    const double w = 3.141592653589793 * 0.8;
    for (int n = 0; n < 4000; ++n)
    {
        const float y = high.process (static_cast<float> (std::sin (w * (2 * n))), static_cast<float> (std::sin (w * (2 * n + 1))));
        // The first hundred outputs, while the history fills from zeros, are left out of the
        // energy.
        if (n > 100)
            energy += y * y;
    }
    EXPECT_LT (energy / 3900.0, 1.0e-7);
}
