/*
 * Renders whole notes through test::Player and test::render at 48 kHz. The first test checks that
 * a note comes out finite, audible and below full scale, and that after note off the output
 * reaches exact zero within 20 seconds. The second checks that open and stopped notes on every
 * string sound within 5 cents of equal temperament. measuredPeriod finds the period of a sustained
 * stretch by autocorrelation.
 */
#include "engine/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace tovalin;

namespace
{
// Period of x in samples near the expected one, by autocorrelation with a
// parabolic fit around the best lag.
double measuredPeriod (const std::vector<float>& x, double expected)
{
    // Lags are searched ±10 % around the expected period. n stops early enough that i + lag stays
    // inside x for every lag up to hi + 1.
    const int lo = static_cast<int> (expected * 0.9), hi = static_cast<int> (expected * 1.1) + 1;
    const int n = static_cast<int> (x.size()) - hi - 1;
    // r is indexed directly by lag, so it needs hi + 2 slots for lag hi + 1. Entries below lo − 1
    // stay unused.
    std::vector<double> r (static_cast<size_t> (hi + 2));

    for (int lag = lo - 1; lag <= hi + 1; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += static_cast<double> (x[static_cast<size_t> (i)]) * x[static_cast<size_t> (i + lag)];
        r[static_cast<size_t> (lag)] = sum;
    }

    int best = lo;
    for (int lag = lo; lag <= hi; ++lag)
        if (r[static_cast<size_t> (lag)] > r[static_cast<size_t> (best)])
            best = lag;

    const double a = r[static_cast<size_t> (best - 1)], b = r[static_cast<size_t> (best)], c = r[static_cast<size_t> (best + 1)];
    // Vertex of the parabola through the best lag and its neighbours. For example, a = 0.9, b = 1,
    // c = 0.8 gives 0.5 · 0.1/(−0.3) ≈ −0.17, a shift towards the larger neighbour.
    return best + 0.5 * (a - c) / (a - 2.0 * b + c);
}
} // namespace

TEST (BowedSound, ANoteSoundsAndFallsSilentAfterItsRelease)
{
    test::ScopedFlushToZero ftz;
    ParameterSnapshot p;
    p.reverbAmount = 0.0f;
    p.sympatheticResonance = 0.0f; // sympathetically ringing open strings would take over half a minute
    test::Player player (p);

    // By the formula below, note 81 is 880 Hz.
    player.noteOn (81);
    const auto held = test::render (*player.engine, 48000);

    float peak = 0.0f;
    for (size_t i = 0; i < held.left.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (held.left[i]) && std::isfinite (held.right[i])) << i;
        peak = std::max ({ peak, std::fabs (held.left[i]), std::fabs (held.right[i]) });
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_LT (peak, 1.0f);

    player.noteOff (81);

    // Rendered second by second until a whole second is exactly silent.
    int seconds = 0;
    // Up to 20 one-second blocks. seconds counts the blocks rendered, including the silent one, so
    // a note that needs all 20 fails.
    for (bool silent = false; ! silent && seconds < 20; ++seconds)
    {
        const auto tail = test::render (*player.engine, 48000);
        silent = std::all_of (tail.left.begin(), tail.left.end(), [] (float x) { return x == 0.0f; })
                 && std::all_of (tail.right.begin(), tail.right.end(), [] (float x) { return x == 0.0f; });
    }
    EXPECT_LT (seconds, 20);
}

TEST (BowedSound, SustainedNotesSoundAtTheirPitch)
{
    test::ScopedFlushToZero ftz;

    // Open strings, stopped notes low and high on every string.
    for (const int note : { 55, 60, 62, 67, 69, 74, 76, 81, 88, 93 })
    {
        ParameterSnapshot p;
        p.vibratoDepth = 0.0f;
        p.reverbAmount = 0.0f;
        test::Player player (p);
        player.noteOn (note);

        // The first half second is discarded, so the period is measured on the sustain only.
        test::render (*player.engine, 24000); // past the onset
        const auto sustain = test::render (*player.engine, 24000);

        const double hz = 440.0 * std::exp2 ((note - 69) / 12.0);
        const double period = measuredPeriod (sustain.left, 48000.0 / hz);
        // The measured frequency must be within 5 cents of 440 · 2^((note − 69)/12).
        EXPECT_NEAR (test::cents (48000.0 / period / hz), 0.0, 5.0) << "note " << note;
    }
}
