#pragma once

#include "engine/BowFriction.h"
#include "engine/DelayLine.h"
#include "engine/OnePoleLoss.h"
#include "engine/SilenceCount.h"
#include "engine/StringTable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tovalin
{

struct EngineKernels;

// The four violin strings under the bow (lane i is string i: G, D, A, E),
// each a waveguide of velocity waves with two bow-hair contacts, a finger
// junction, nut and bridge reflections and a second set of lines for
// torsional waves. Within a sample the strings are independent of one another
// (each hears only the body's feedback of the previous sample), so their
// state is kept as arrays of four and one vector instruction steps all four:
// every lane does exactly the arithmetic of one string, in the same order.
// Runs at the engine's internal rate.
struct StringWaveguides
{
    using Lanes = float[stringCount];

    // Every string starts as placeBow puts it at the reference distance, with
    // the share of the force of freshly tuned strings.
    StringWaveguides() noexcept
    {
        for (int i = 0; i < stringCount; ++i)
            placeBow (i, stringAndBow.referenceDistance, stringAndBow.contactWeightTuned, stringTable[i].torsionCoupling,
                      stringTable[i].torsionSpeedRatio);
    }

    BowFriction contactA; // the hair edge towards the bridge
    BowFriction contactB; // one hair width towards the finger

    DelayLines bridgeLine;
    DelayLines hairLineForward;
    DelayLines hairLineBack;
    DelayLines fingerLineOut;
    DelayLines fingerLineBack;
    DelayLines nutLine;
    DelayLines torsionBridgeLine;
    DelayLines torsionFingerLine;

    OnePoleLosses bridgeLoss;
    OnePoleLosses nutLoss;
    OnePoleLosses fingerLossBack;
    OnePoleLosses fingerLossOut;
    OnePoleLosses torsionBridgeLoss;
    OnePoleLosses torsionFingerLoss;

    // The tuning of each string: what setFrequency reads, then what it computes.
    alignas (16) Lanes bowPosition;
    alignas (16) Lanes maxBowFraction;
    alignas (16) Lanes hairWidth;
    alignas (16) Lanes contactWeight;
    alignas (16) Lanes torsionCoupling;
    alignas (16) Lanes torsionSpeedRatio;
    alignas (16) Lanes torsionCutoff;
    alignas (16) Lanes torsionGain;
    double sampleRate = 0.0;
    alignas (16) Lanes tunedOpenFrequency = {};
    alignas (16) Lanes openPeriod = {};
    alignas (16) Lanes fingerStop = {};
    alignas (16) Lanes relativeBowPosition = {};
    alignas (16) Lanes bridgeDelay = { 2.0f, 2.0f, 2.0f, 2.0f };
    alignas (16) Lanes hairDelay = { 2.0f, 2.0f, 2.0f, 2.0f };
    alignas (16) Lanes fingerDelay = { 2.0f, 2.0f, 2.0f, 2.0f };
    alignas (16) Lanes nutDelay = { 2.0f, 2.0f, 2.0f, 2.0f };
    alignas (16) Lanes torsionBridgeDelay = { 2.0f, 2.0f, 2.0f, 2.0f };
    alignas (16) Lanes torsionFingerDelay = { 2.0f, 2.0f, 2.0f, 2.0f };

    alignas (16) Lanes bridgeWave = {};
    alignas (16) Lanes pluckInput = {};

    // What the tuning memoises of its delays, which move only when a string
    // is retuned: the interpolation weights of the six reads (the two hair
    // lines share one, and so do the two finger lines), and the phase delays
    // of three loss poles at the pitch, from which setFrequency computes the
    // delays. Every entry remembers, bit for bit, what it was computed from
    // and is recomputed when that changes, so none is ever stale or dropped
    // (a clear keeps them).
    struct TuningMemo
    {
        LaneTaps bridgeTaps;
        LaneTaps hairTaps;
        LaneTaps fingerTaps;
        LaneTaps nutTaps;
        LaneTaps torsionBridgeTaps;
        LaneTaps torsionFingerTaps;

        // The phase delay of one loss pole of each string, by the pole and
        // omega. Every string is retuned when the bow's distance moves, and
        // the strings nobody plays keep their pitch then.
        struct PhaseDelay
        {
            uint64_t omegaBits[stringCount] = {};
            uint32_t poleBits[stringCount] = {};
            float delay[stringCount] = {};
            bool known[stringCount] = {};
        };

        PhaseDelay bridgePhase;
        PhaseDelay nutPhase;
        PhaseDelay fingerPhase;
    };

    TuningMemo memo;

    // What the lines have received since they last held anything but zeros,
    // for silent().
    SilenceCount silence;

    // What one sample of the four strings receives, per string.
    struct Inputs
    {
        alignas (16) Lanes bowVelocity = {};
        alignas (16) Lanes force = {};
        alignas (16) Lanes blend = {};                 // between the friction and the ideal cycle
        alignas (16) int32_t idealSticking[stringCount] = { -1, -1, -1, -1 }; // all bits set: the ideal cycle sticks
        alignas (16) Lanes graininess = {};
        alignas (16) Lanes bodyInput = {};
    };

    // What every tuning of string i writes before setFrequency: the bow's
    // distance from the bridge (a share of the open string), the share of the
    // force at contact A, and the coupling and the speed of the torsional
    // waves; the hair and the torsional losses as stringAndBow has them.
    void placeBow (int i, float distance, float weight, float coupling, float speedRatio) noexcept
    {
        bowPosition[i] = distance;
        maxBowFraction[i] = stringAndBow.maxBowFraction;
        hairWidth[i] = stringAndBow.hairWidth;
        contactWeight[i] = weight;
        torsionCoupling[i] = coupling;
        torsionSpeedRatio[i] = speedRatio;
        torsionCutoff[i] = stringAndBow.torsionCutoffHz;
        torsionGain[i] = stringAndBow.torsionGain;
    }

    // Sizes and clears the eight kinds of delay lines for the given internal
    // rate. Allocates: only while audio is stopped.
    void prepare (double rate);

    // Frees the delay-line buffers.
    void release() noexcept;

    // Silences the strings: line contents, filter states and bridgeWave to 0,
    // every contact back to sticking with no slip and no heat. Write indices,
    // jitters, generator states and every tuning value stay.
    void clear() noexcept;

    // Computes every read delay (and its weights), relativeBowPosition and
    // fingerStop of string i for the frequency to sound and the finger stop
    // (0 open, 1.2 harmonic, 100 stopped).
    void setFrequency (int i, float frequency, float stop) noexcept;

    // One sample of the four strings, with the engine's vector step when
    // kernels are given, else with the portable one (stepString for each).
    void process (const Inputs& inputs, const EngineKernels* kernels = nullptr) noexcept;

    // Whether the strings are exactly at rest: every line holds zeros (it
    // has received nothing else for longer than it is long), every loss, the
    // bridge waves and the pluck inputs are 0, and every contact slips freely
    // with no slip velocity and no heat, as a string that no bow touches does.
    bool silent() const noexcept;

    // Whether a step with these inputs would leave silent strings exactly as
    // they are: no bow velocity, no body input, and at most a touch of force
    // that finds nothing to rub against.
    static bool leavesSilent (const Inputs& inputs) noexcept;

    // The step of silent strings under such inputs: the lines move on by
    // one zero, nothing else changes.
    void rest() noexcept;

    // String i's loudness measure for meters, note planning and voice tests.
    float activity (int i) const noexcept
    {
        return (std::fabs (nutLoss.state[i]) + std::fabs (bridgeWave[i])) + std::fabs (fingerLossBack.state[i]);
    }

private:
    // Brings the read weights of string i up to its six delays.
    void followDelays (int i) noexcept;

    // The portable step of string i: every read and state update of the
    // string; the values for the eight lines are left in written[line][i].
    void stepString (int i, const Inputs& inputs, float (&written)[8][stringCount]) noexcept;
};

} // namespace tovalin
