/*
 * Derives the excitation's per-sample coefficients from the internal rate and clears its playing
 * state on reset; prepare has to run before drive, because every coefficient starts at 0.
 */
#include "engine/BodyExcitation.h"

#include "engine/Random.h"

#include <cmath>

namespace tovalin
{
namespace
{
constexpr double twoPi = 6.283185307179586;
} // namespace

void BodyExcitation::prepare (double internalRate) noexcept
{
    const double fi = internalRate;
    stringSumLowCoef = static_cast<float> (1.0 - std::exp (-twoPi * 1500.0 / fi));
    boostRampCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.012 * fi)));
    highBoostDecay = static_cast<float> (std::exp (-1.0 / (0.01 * fi)));
    noiseBoostDecay = static_cast<float> (std::exp (-1.0 / (0.02 * fi)));
    noiseFilter.design (1500.0, 1.4142271, fi);
    noiseCoef = static_cast<float> (1.0 - std::exp (-twoPi * 10000.0 / fi));
    directHighCoef = static_cast<float> (std::exp (-twoPi * 3000.0 / fi));
}

void BodyExcitation::reset() noexcept
{
    // Leaves noiseRandom and boostRamp as they are, so the noise stream runs on through a reset.
    state = State();
    noiseFilter.clear();
}

} // namespace tovalin
