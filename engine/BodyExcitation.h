#pragma once

#include "engine/Random.h"
#include "engine/StateVariableFilter.h"

#include <cmath>
#include <cstdint>

namespace tovalin
{

// What drives the body besides the strings' sum: a short lift of the highs
// and a burst of bow noise at each stroke start, and the noise of the bow on
// the slipping strings; and the bridge signal, high-passed, heard directly.
struct BodyExcitation
{
    // What a reset clears.
    struct State
    {
        float stringSumLow = 0.0f; // the strings' sum below 1.5 kHz
        float highBoost = 0.0f;    // lift of the highs at a stroke start, decaying in 10 ms
        float noiseBoost = 0.0f;   // extra bow noise at a stroke start, decaying in 20 ms
        float noise = 0.0f;        // the bow noise into the body, below 10 kHz
        float directHigh = 0.0f;   // the bridge signal above 3 kHz
        float directLastInput = 0.0f;
    };

    void prepare (double internalRate) noexcept;
    void reset() noexcept;

    // A stroke starts with this boost of the highs and the noise.
    void startStroke (float boost) noexcept
    {
        state.highBoost = boost;
        state.noiseBoost = boost;
        boostRamp = 0.0f;
    }

    // One internal sample: the strings' sum, how much of the bow noise the
    // slipping strings let through, and the bow's speed; returns the body's input.
    float drive (float stringSum, float slipFeed, float bowVelocity, float gritRoughness, float gritWobble) noexcept;

    // The body's input heard directly (-30 dB above 3 kHz).
    float direct (float bodyInput) noexcept;

    // What a reset leaves as it is and playing moves on, which the engine
    // carries over a recovery.
    struct Carried
    {
        uint32_t noiseRandom;
        float boostRamp;
    };

    Carried carried() const noexcept { return { noiseRandom, boostRamp }; }

    void carry (const Carried& c) noexcept
    {
        noiseRandom = c.noiseRandom;
        boostRamp = c.boostRamp;
    }

    // After a non-finite output: the boost's ramp, which a reset keeps,
    // starts again from 1 when it is no longer finite.
    void recover() noexcept
    {
        if (! std::isfinite (boostRamp))
            boostRamp = 1.0f;
    }

    // Inspection: the excitation's state, read-only.
    struct View
    {
        const State& state;
        const uint32_t& noiseRandom;
        const float& boostRamp;
    };

    View view() const noexcept { return { state, noiseRandom, boostRamp }; }

private:
    // Tests set a stroke's boosts by hand, to hear them without playing the
    // stroke that brings them; only they define it.
    friend struct TestSetUp;

    State state;
    StateVariableFilter noiseFilter; // 1.5 kHz high-pass of the noise; a reset clears it
    uint32_t noiseRandom = 0x05C2A7C4u; // the body noise's own stream; a reset lets it run on
    float boostRamp = 1.0f;           // brings the high boost in after a stroke start; runs on through a reset

    // How far the high boost lifts the strings' highs at its peak.
    static constexpr float highBoostDepth = 2.981072f;

    float stringSumLowCoef = 0.0f;
    float boostRampCoef = 0.0f;
    float highBoostDecay = 0.0f;
    float noiseBoostDecay = 0.0f;
    float noiseCoef = 0.0f;
    float directHighCoef = 0.0f;
};

// Inline: both run every sample.
inline float BodyExcitation::drive (float stringSum, float slipFeed, float bowVelocity, float gritRoughness, float gritWobble) noexcept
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

inline float BodyExcitation::direct (float bodyInput) noexcept
{
    auto& s = state;
    s.directHigh = flushTiny (directHighCoef * (s.directHigh + bodyInput - s.directLastInput));
    s.directLastInput = bodyInput;
    return 0.031622775f * s.directHigh;
}

} // namespace tovalin
