#pragma once

#include "engine/BowFriction.h"
#include "engine/DelayLine.h"
#include "engine/OnePoleLoss.h"

namespace tovalin
{

// One violin string under the bow: a waveguide of velocity waves with two
// bow-hair contacts, a finger junction, nut and bridge reflections and a
// second set of lines for torsional waves. Runs at the engine's internal rate.
struct StringModel
{
    BowFriction contactA; // the hair edge towards the bridge
    BowFriction contactB; // one hair width towards the finger

    DelayLine bridgeLine;
    DelayLine hairLineForward;
    DelayLine hairLineBack;
    DelayLine fingerLineOut;
    DelayLine fingerLineBack;
    DelayLine nutLine;
    DelayLine torsionBridgeLine;
    DelayLine torsionFingerLine;

    OnePoleLoss bridgeLoss;
    OnePoleLoss nutLoss;
    OnePoleLoss fingerLossBack;
    OnePoleLoss fingerLossOut;
    OnePoleLoss torsionBridgeLoss;
    OnePoleLoss torsionFingerLoss;

    float bowPosition = 0.08f;
    float maxBowFraction = 0.2f;
    float hairWidth = 0.003f;
    float contactWeight = 0.5f;
    float torsionCoupling = 0.2f;
    float torsionSpeedRatio = 2.73f;
    float torsionCutoff = 3000.0f;
    float torsionGain = 0.7f;
    double sampleRate = 0.0;
    float tunedOpenFrequency = 0.0f;
    float openPeriod = 0.0f;
    float fingerStop = 0.0f;
    float relativeBowPosition = 0.0f;
    float bridgeDelay = 2.0f;
    float hairDelay = 2.0f;
    float fingerDelay = 2.0f;
    float nutDelay = 2.0f;
    float torsionBridgeDelay = 2.0f;
    float torsionFingerDelay = 2.0f;
    float bridgeWave = 0.0f;
    float pluckInput = 0.0f;

    // Interpolation weights of the six read delays (the two finger lines share
    // one), brought up to date by processSample when a delay has changed.
    LagrangeTaps bridgeTaps;
    LagrangeTaps hairTaps;
    LagrangeTaps fingerTaps;
    LagrangeTaps nutTaps;
    LagrangeTaps torsionBridgeTaps;
    LagrangeTaps torsionFingerTaps;

    // Sizes and clears the eight delay lines for the given internal rate.
    // Allocates: only while audio is stopped.
    void prepare (double rate);

    // Frees the delay-line buffers.
    void release() noexcept;

    // Silences the string: line contents, filter states and bridgeWave to 0,
    // both contacts back to sticking with no slip and no heat. Write indices,
    // jitters, generator states and every tuning value stay.
    void clear() noexcept;

    // Computes every read delay, relativeBowPosition and fingerStop for the
    // frequency to sound and the finger stop (0 open, 1.2 harmonic, 100 stopped).
    void setFrequency (float frequency, float stop) noexcept;

    // One sample of the string; returns bridgeWave.
    float processSample (float bowVelocity, float force, float blend, bool idealSticking,
                         float graininess, float bodyInput) noexcept;

    // The string's loudness measure for meters, note planning and voice tests.
    float activity() const noexcept
    {
        return (std::fabs (nutLoss.state) + std::fabs (bridgeWave)) + std::fabs (fingerLossBack.state);
    }
};

} // namespace tovalin
