#include "engine/HalfbandDecimator.h"

#include <algorithm>
#include <cmath>

#include "engine/Simd.h"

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
        const double ideal = n == 0 ? 0.5 : std::sin (n * pi / 2.0) / (n * pi);
        const double x = static_cast<double> (n) / centre;
        const double d = std::sqrt (std::max (0.0, 1.0 - x * x));
        raw[i] = ideal * (besselI0 (beta * d) / i0Beta);
    }

    double sum = 0.0;
    for (double value : raw)
        sum += value;

    for (int i = 0; i < halfbandTapCount; ++i)
        taps[i] = static_cast<float> (raw[i] / sum);
}

const float* HalfbandDecimator::push (float first, float second) noexcept
{
    history[writeIndex] = first;
    history[writeIndex + halfbandTapCount] = first;
    writeIndex = writeIndex + 1 == halfbandTapCount ? 0 : writeIndex + 1;

    history[writeIndex] = second;
    history[writeIndex + halfbandTapCount] = second;
    writeIndex = writeIndex + 1 == halfbandTapCount ? 0 : writeIndex + 1;

    // writeIndex now points at the oldest of the 63 samples; the doubled
    // history keeps them contiguous from there.
    return history + writeIndex;
}

float HalfbandDecimator::process (float first, float second) noexcept
{
    const float* window = push (first, second);
    float result = 0.0f;

    for (int k = 0; k < halfbandTapCount; ++k)
        result += window[k] * taps[k];

    return result;
}

void decimatePair (HalfbandDecimator& left, HalfbandDecimator& right, float leftFirst, float leftSecond,
                   float rightFirst, float rightSecond, float& leftOut, float& rightOut) noexcept
{
    const float* leftWindow = left.push (leftFirst, leftSecond);
    const float* rightWindow = right.push (rightFirst, rightSecond);
    float leftSum = 0.0f, rightSum = 0.0f;
    int k = 0;

#if QUILLMERE_SSE2
    // The two sums share one vector (left, right in the low lanes): each lane
    // adds exactly its channel's products, in tap order.
    __m128 sums = _mm_setzero_ps();

    for (; k + 4 <= halfbandTapCount; k += 4)
    {
        const __m128 l = _mm_mul_ps (_mm_loadu_ps (leftWindow + k), _mm_loadu_ps (left.taps + k));
        const __m128 r = _mm_mul_ps (_mm_loadu_ps (rightWindow + k), _mm_loadu_ps (right.taps + k));
        const __m128 low = _mm_unpacklo_ps (l, r);  // l0 r0 l1 r1
        const __m128 high = _mm_unpackhi_ps (l, r); // l2 r2 l3 r3
        sums = _mm_add_ps (sums, low);
        sums = _mm_add_ps (sums, _mm_movehl_ps (low, low));
        sums = _mm_add_ps (sums, high);
        sums = _mm_add_ps (sums, _mm_movehl_ps (high, high));
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, sums);
    leftSum = lanes[0];
    rightSum = lanes[1];
#endif

    for (; k < halfbandTapCount; ++k)
    {
        leftSum += leftWindow[k] * left.taps[k];
        rightSum += rightWindow[k] * right.taps[k];
    }

    leftOut = leftSum;
    rightOut = rightSum;
}

} // namespace tovalin
