#pragma once

#include "engine/StateVariableFilter.h"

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

    State state;
    StateVariableFilter noiseFilter; // 1.5 kHz high-pass of the noise; a reset clears it
    uint32_t noiseRandom = 0x05C2A7C4u; // the body noise's own stream; a reset lets it run on
    float boostRamp = 1.0f;           // brings the high boost in after a stroke start; runs on through a reset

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

private:
    float stringSumLowCoef = 0.0f;
    float boostRampCoef = 0.0f;
    float highBoostDecay = 0.0f;
    float noiseBoostDecay = 0.0f;
    float noiseCoef = 0.0f;
    float directHighCoef = 0.0f;
};

} // namespace tovalin
