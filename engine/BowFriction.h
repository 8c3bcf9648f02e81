#pragma once

#include "engine/Random.h"
#include "engine/StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tovalin
{

// One bow-hair contact on each of the four strings (lane i is string i):
// hyperbolic friction curve, stick/slip state, a heat memory that softens the
// rosin and a jittered sticking limit. Every field holds one value per
// string, so that the strings' vector step can load each as one vector.
struct BowFriction
{
    // Every string's contact starts with the rosin of stringAndBow, sticking
    // at its static friction.
    BowFriction() noexcept
    {
        for (int i = 0; i < stringCount; ++i)
        {
            useRosin (i);
            stickLimit[i] = staticFriction[i];
        }
    }

    alignas (16) float staticFriction[stringCount];
    alignas (16) float dynamicFriction[stringCount];
    alignas (16) float velocityScale[stringCount];
    alignas (16) float thresholdJitter[stringCount] = {};
    alignas (16) float heatGain[stringCount];
    alignas (16) float heatHalfPoint[stringCount];
    alignas (16) float heatSoftening[stringCount];
    alignas (16) float fastHeatPole[stringCount] = {};
    alignas (16) float slowHeatPole[stringCount] = {};
    alignas (16) float slowHeatShare[stringCount];
    alignas (16) int32_t sticking[stringCount] = { -1, -1, -1, -1 }; // all bits set while the contact sticks, 0 while it slips
    alignas (16) float slipVelocity[stringCount] = {};
    alignas (16) float fastHeat[stringCount] = {};
    alignas (16) float slowHeat[stringCount] = {};
    alignas (16) float jitter[stringCount] = {};
    alignas (16) float stickLimit[stringCount];
    alignas (16) uint32_t noiseState[stringCount] = {};

    // String i's friction and heat coefficients as stringAndBow has them for
    // the rosin (the heat poles, which follow the rate, stay).
    void useRosin (int i) noexcept
    {
        staticFriction[i] = stringAndBow.staticFriction;
        dynamicFriction[i] = stringAndBow.dynamicFriction;
        velocityScale[i] = stringAndBow.velocityScale;
        heatGain[i] = stringAndBow.heatGain;
        heatHalfPoint[i] = stringAndBow.heatHalfPoint;
        heatSoftening[i] = stringAndBow.heatSoftening;
        slowHeatShare[i] = stringAndBow.slowHeatShare;
    }

    bool isSticking (int i) const noexcept { return sticking[i] != 0; }

    // Returns the velocity correction the friction adds to string i at this
    // contact and updates the string's contact state.
    float solve (int i, float bowVelocity, float force, float stringVelocity) noexcept;
};

inline float BowFriction::solve (int i, float bowVelocity, float force, float stringVelocity) noexcept
{
    const float muD = dynamicFriction[i];
    const float scale = velocityScale[i];

    // Hot rosin grips less: heat pulls the static coefficient towards the
    // dynamic one, by at most heatSoftening of the difference.
    const float heat = fastHeat[i] + slowHeat[i];
    const float muE = muD + (staticFriction[i] - muD) * (1.0f - heatSoftening[i] * heat / (heat + heatHalfPoint[i]));
    const auto friction = [muD, muE, scale] (float v) noexcept { return muD + (muE - muD) * scale / (scale + v); };

    stickLimit[i] = std::max ((1.0f + thresholdJitter[i] * jitter[i]) * muE, muD);

    const float dv = bowVelocity - stringVelocity;
    const float relative = std::fabs (dv);

    float correction = 0.0f;
    float power = 0.0f;

    if (force <= 1.0e-6f)
    {
        // The bow barely touches: no grip, but the slip still counts for the
        // rosin noise and the heat.
        sticking[i] = 0;
        slipVelocity[i] = relative;

        // A string that no bow touches (force exactly 0, every sympathetic
        // string) heats nothing: the product is a zero whatever the friction,
        // as long as every factor is finite, and a zero of either sign leaves
        // the heat below exactly as it would. The division is skipped then.
        const bool finiteFactors = relative < 1.0e30f && scale >= 1.0e-6f && scale < 1.0e15f
                                   && std::fabs (muE - muD) < 1.0e15f && std::fabs (muD) < 1.0e30f
                                   && std::fabs (heatGain[i]) < 1.0e30f;

        power = (force == 0.0f && finiteFactors) ? 0.0f : friction (relative) * force * heatGain[i] * relative;
    }
    else if (sticking[i] != 0 && stickLimit[i] * force >= relative)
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
            sticking[i] = 0;
            slipVelocity[i] = v;
            const float reduced = relative - v;
            correction = dv >= 0.0f ? reduced : -reduced;
            power = friction (v) * force * heatGain[i] * v;
        }
        else
        {
            sticking[i] = -1;
            slipVelocity[i] = 0.0f;
            correction = dv;
            jitter[i] = nextBipolar (noiseState[i]);
        }
    }

    const float fastPole = fastHeatPole[i];
    const float slowPole = slowHeatPole[i];
    fastHeat[i] = flushTiny (fastHeat[i] * fastPole + 1000.0f * power * (1.0f - slowHeatShare[i]) * (1.0f - fastPole));
    slowHeat[i] = flushTiny (slowHeat[i] * slowPole + 1000.0f * power * slowHeatShare[i] * (1.0f - slowPole));

    return correction;
}

} // namespace tovalin
