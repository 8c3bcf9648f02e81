#pragma once

#include "engine/Random.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tovalin
{

// One bow-hair contact: hyperbolic friction curve, stick/slip state, a heat
// memory that softens the rosin and a jittered sticking limit.
struct BowFriction
{
    float staticFriction = 0.8f;
    float dynamicFriction = 0.3f;
    float velocityScale = 0.1f;
    float thresholdJitter = 0.0f;
    float heatGain = 0.02f;
    float heatHalfPoint = 1.0f;
    float heatSoftening = 0.25f;
    float fastHeatPole = 0.0f;
    float slowHeatPole = 0.0f;
    float slowHeatShare = 0.3f;
    bool sticking = true;
    float slipVelocity = 0.0f;
    float fastHeat = 0.0f;
    float slowHeat = 0.0f;
    float jitter = 0.0f;
    float stickLimit = 0.8f;
    uint32_t noiseState = 0;

    // Returns the velocity correction the friction adds to the string at this
    // contact and updates the contact's state. Defined here so that the
    // string's per-sample step can inline it.
    float solve (float bowVelocity, float force, float stringVelocity) noexcept;
};

inline float BowFriction::solve (float bowVelocity, float force, float stringVelocity) noexcept
{
    const float muD = dynamicFriction;
    const float scale = velocityScale;

    // Hot rosin grips less: heat pulls the static coefficient towards the
    // dynamic one, by at most heatSoftening of the difference.
    const float heat = fastHeat + slowHeat;
    const float muE = muD + (staticFriction - muD) * (1.0f - heatSoftening * heat / (heat + heatHalfPoint));
    const auto friction = [muD, muE, scale] (float v) noexcept { return muD + (muE - muD) * scale / (scale + v); };

    stickLimit = std::max ((1.0f + thresholdJitter * jitter) * muE, muD);

    const float dv = bowVelocity - stringVelocity;
    const float relative = std::fabs (dv);

    float correction = 0.0f;
    float power = 0.0f;

    if (force <= 1.0e-6f)
    {
        // The bow barely touches: no grip, but the slip still counts for the
        // rosin noise and the heat.
        sticking = false;
        slipVelocity = relative;

        // A string that no bow touches (force exactly 0, every sympathetic
        // string) heats nothing: the product is a zero whatever the friction,
        // as long as every factor is finite, and a zero of either sign leaves
        // the heat below exactly as it would. The division is skipped then.
        const bool finiteFactors = relative < 1.0e30f && scale >= 1.0e-6f && scale < 1.0e15f
                                   && std::fabs (muE - muD) < 1.0e15f && std::fabs (muD) < 1.0e30f
                                   && std::fabs (heatGain) < 1.0e30f;

        power = (force == 0.0f && finiteFactors) ? 0.0f : friction (relative) * force * heatGain * relative;
    }
    else if (sticking && stickLimit * force >= relative)
    {
        correction = dv;
    }
    else
    {
        // Slip velocity v > 0 with |dv| - v = force mu(v), a quadratic in v.
        const float forceMuD = force * muD;
        const float t = forceMuD + scale - relative;
        const float c = (forceMuD - relative) * scale + (muE - muD) * force * scale;
        const float q = t * t - 4.0f * c;
        const float v = q >= 0.0f ? (std::sqrt (q) - t) / 2.0f : 0.0f;

        if (q >= 0.0f && v > 0.0f)
        {
            sticking = false;
            slipVelocity = v;
            const float reduced = relative - v;
            correction = dv >= 0.0f ? reduced : -reduced;
            power = friction (v) * force * heatGain * v;
        }
        else
        {
            sticking = true;
            slipVelocity = 0.0f;
            correction = dv;
            jitter = nextBipolar (noiseState);
        }
    }

    fastHeat = flushTiny (fastHeat * fastHeatPole + 1000.0f * power * (1.0f - slowHeatShare) * (1.0f - fastHeatPole));
    slowHeat = flushTiny (slowHeat * slowHeatPole + 1000.0f * power * slowHeatShare * (1.0f - slowHeatPole));

    return correction;
}

} // namespace tovalin
