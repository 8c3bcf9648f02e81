#pragma once

#include <algorithm>
#include <cmath>

namespace tovalin
{

// Final soft clipper: unchanged up to 0.8, then a curve with slope 1 at 0.8
// that approaches 1 without reaching it. The curve is evaluated in double so
// that its result is the correctly rounded value (1.8 gives 0.96666664, not
// one step above). The result stays strictly inside (-1, 1) even for huge
// inputs, where the curve itself would round to 1, and a non-finite input
// gives 0.
inline float softClip (float x) noexcept
{
    const double magnitude = std::fabs (static_cast<double> (x));

    if (magnitude <= 0.8)
        return x;

    if (! std::isfinite (magnitude))
        return 0.0f;

    constexpr double knee = 0.19999999; // 1 - 0.8 in single precision
    constexpr float largestBelowOne = 0.99999994f;

    const double t = (magnitude - 0.8) / knee;
    const float y = std::min (static_cast<float> (0.8 + knee * t / (t + 1.0)), largestBelowOne);
    return x < 0.0f ? -y : y;
}

} // namespace tovalin
