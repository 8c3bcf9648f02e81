#include "engine/SlowNoise.h"

#include <cmath>

namespace tovalin
{

void slowNoiseDesign (double frequency, double rate, float& coefficient, float& normalisation) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    coefficient = static_cast<float> (1.0 - std::exp (-twoPi * frequency / rate));

    // Two cascaded one-poles driven by uniform noise of variance 1/3: scale
    // the output to unit variance.
    const double c = coefficient;
    const double r = 1.0 - c;
    const double variance = (c * c * c * c) * (1.0 + r * r) / (3.0 * std::pow (1.0 - r * r, 3.0));
    normalisation = static_cast<float> (1.0 / std::sqrt (variance));
}

} // namespace tovalin
