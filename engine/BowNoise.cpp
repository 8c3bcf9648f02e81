/*
 * Computes the noise filters' coefficients from the internal rate. Until prepare runs, they stay
 * zero.
 */
#include "engine/BowNoise.h"

#include <cmath>

namespace tovalin
{

void BowNoise::prepare (double internalRate) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    // Each pole is exp(-2π fc / rate): 4 kHz at a 48 kHz rate gives about 0.59.
    gritPole = static_cast<float> (std::exp (-twoPi * 4000.0 / internalRate));
    hissHighCoef = static_cast<float> (std::exp (-twoPi * 2500.0 / internalRate));
    hissPole = static_cast<float> (std::exp (-twoPi * 4000.0 / internalRate));
}

} // namespace tovalin
