#pragma once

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
    // contact and updates the contact's state.
    float solve (float bowVelocity, float force, float stringVelocity) noexcept;
};

} // namespace tovalin
