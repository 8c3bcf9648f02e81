#include "engine/BodyExcitation.h"

#include "engine/Random.h"

#include <cmath>

namespace tovalin
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// How far the high boost lifts the strings' highs at its peak.
constexpr float highBoostDepth = 2.981072f;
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
    state = State();
    noiseFilter.clear();
}

float BodyExcitation::drive (float stringSum, float slipFeed, float bowVelocity, float gritRoughness, float gritWobble) noexcept
{
    auto& s = state;
    const float sum = stringSum;

    s.stringSumLow = flushTiny (s.stringSumLow + stringSumLowCoef * (sum - s.stringSumLow));
    boostRamp += boostRampCoef * (1.0f - boostRamp);

    {
        const float high = noiseFilter.highPass (nextBipolar (noiseRandom));
        s.noise += noiseCoef * (high - s.noise);
    }

    const float input = sum + (sum - s.stringSumLow) * boostRamp * highBoostDepth * s.highBoost
                        + (1.0f + 2.0f * s.noiseBoost) * std::fabs (bowVelocity) * 2.2f * gritWobble * gritRoughness
                              * slipFeed * s.noise;

    s.highBoost = flushTiny (s.highBoost * highBoostDecay);
    s.noiseBoost = flushTiny (s.noiseBoost * noiseBoostDecay);
    return input;
}

float BodyExcitation::direct (float bodyInput) noexcept
{
    auto& s = state;
    s.directHigh = flushTiny (directHighCoef * (s.directHigh + bodyInput - s.directLastInput));
    s.directLastInput = bodyInput;
    return 0.031622775f * s.directHigh;
}

} // namespace tovalin
