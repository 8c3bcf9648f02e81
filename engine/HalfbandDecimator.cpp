/*
 * Builds the decimator's taps by multiplying the ideal half-band response by a Kaiser window whose
 * shape comes from a Bessel series, then scales the taps to sum to 1. Block processing runs the
 * portable lanes. The single-sample path wraps each input in a scratch array with room for
 * history, and silent and clear read and zero that history.
 */
#include "engine/HalfbandDecimator.h"

#include <algorithm>
#include <cmath>
#include <iterator>


namespace tovalin
{
namespace
{
// Modified Bessel function of the first kind, order 0, by its power series.
double besselI0 (double z) noexcept
{
    double sum = 1.0;
    double term = 1.0;

    for (int j = 1; j <= 49; ++j)
    {
        term *= (z * 0.5) / j;
        const double squared = term * term;
        sum += squared;

        // The series stops once a term adds less than 1e-12 of the sum, or after 49 terms.
        if (squared < 1.0e-12 * sum)
            break;
    }

    return sum;
}
} // namespace

void designHalfbandFir (float (&taps)[halfbandTapCount]) noexcept
{
    constexpr double pi = 3.141592653589793;
    constexpr double beta = 8.0;
    constexpr int centre = (halfbandTapCount - 1) / 2;

    double raw[halfbandTapCount];
    const double i0Beta = besselI0 (beta);

    for (int i = 0; i < halfbandTapCount; ++i)
    {
        const int n = i - centre;
        // At n = 1 this gives sin(pi/2)/pi, about 0.318. At even n other than 0 it is near zero,
        // so every other tap is near zero.
        const double ideal = n == 0 ? 0.5 : std::sin (n * pi / 2.0) / (n * pi);
        // With centre 31, x runs from -1 at the first tap to 1 at the last. The max keeps rounding
        // from taking a root of a negative.
        const double x = static_cast<double> (n) / centre;
        const double d = std::sqrt (std::max (0.0, 1.0 - x * x));
        raw[i] = ideal * (besselI0 (beta * d) / i0Beta);
    }

    double sum = 0.0;
    for (double value : raw)
        sum += value;

    // Dividing by the sum makes the taps add to 1, so a constant input passes at unit gain.
    for (int i = 0; i < halfbandTapCount; ++i)
        taps[i] = static_cast<float> (raw[i] / sum);
}

void HalfbandDecimator::processBlock (float* first, float* second, float* output, int n) noexcept
{
    processBlockLanes<lanes::Portable> (first, second, output, n);
}

float HalfbandDecimator::process (float first, float second) noexcept
{
    // Index historyRoom holds the input. The 31 floats before it receive the history that
    // processBlockLanes copies in front.
    float earlier[historyRoom + 1], later[historyRoom + 1], output;
    earlier[historyRoom] = first;
    later[historyRoom] = second;
    processBlock (earlier + historyRoom, later + historyRoom, &output, 1);
    return output;
}

bool HalfbandDecimator::silent() const noexcept
{
    bool zero = true;
    for (const auto& phase : history)
        for (const float x : phase)
            zero = zero && x == 0.0f;
    return zero;
}

void HalfbandDecimator::clear() noexcept
{
    for (auto& phase : history)
        std::fill (std::begin (phase), std::end (phase), 0.0f);
}

} // namespace tovalin
