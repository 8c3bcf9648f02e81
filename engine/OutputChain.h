#pragma once

#include <algorithm>
#include <cmath>

namespace tovalin
{

// Final soft clipper: unchanged up to 0.8, then a curve with slope 1 at 0.8
// that approaches 1 without reaching it. The result stays strictly inside
// (-1, 1) even for huge inputs, where the curve itself would round to 1, and
// a non-finite input gives 0.
inline float softClip (float x) noexcept
{
    const float magnitude = std::fabs (x);

    if (magnitude <= 0.8f)
        return x;

    if (! std::isfinite (magnitude))
        return 0.0f;

    constexpr float knee = 0.19999999f; // 1 - 0.8 in single precision
    constexpr float largestBelowOne = 0.99999994f;

    // Capping t changes nothing audible (the curve has long reached the
    // clamp) but keeps knee * t / (t + 1) finite for the largest inputs.
    const float t = std::min ((magnitude - 0.8f) / knee, 1.0e30f);
    const float y = std::min (0.8f + knee * t / (t + 1.0f), largestBelowOne);
    return x < 0.0f ? -y : y;
}

} // namespace tovalin
