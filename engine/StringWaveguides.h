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

    // One sample of the four strings, through the engine's kernels (the
    // portable ones when none are given).
    void process (const Inputs& inputs, const EngineKernels* kernels = nullptr) noexcept;

    // What the kernels run for one sample: every read and state update of the
    // four strings, one lane each, and the writes of the eight lines. Returns
    // whether every line received zeros. Contact B slides freely while no
    // string presses it; without withFreeSlide it takes the full solve all
    // the same (the reference that the shortcut is held to).
    template <class Kit, bool withFreeSlide = true>
    bool stepLanes (const Inputs& inputs) noexcept;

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
};

template <class Kit, bool withFreeSlide>
bool StringWaveguides::stepLanes (const Inputs& in) noexcept
{
    using Float4 = typename Kit::Float4;
    using Mask4 = typename Kit::Mask4;

    const Float4 bowVelocity = Float4::load (in.bowVelocity);
    const Float4 force = Float4::load (in.force);
    const Float4 blend = Float4::load (in.blend);
    const Mask4 idealSticking = Mask4::load (in.idealSticking);
    const Float4 graininess = Float4::load (in.graininess);

    // Every read precedes every write of the sample.
    const Float4 wave = bridgeLine.readLanes<Kit> (memo.bridgeTaps);
    wave.store (bridgeWave);
    const Float4 vBridge = Float4::load (in.bodyInput) - bridgeLoss.stepLanes<Kit> (wave);

    // The two hair lines, and the two finger lines, have one length and are
    // written together: their taps lie at the same positions.
    const DelayLines::TapRows hairRows = hairLineBack.tapRows<Kit> (memo.hairTaps);
    const DelayLines::TapRows fingerRows = fingerLineBack.tapRows<Kit> (memo.fingerTaps);
    const Float4 hBack = hairLineBack.readLanes<Kit> (hairRows, memo.hairTaps);
    const Float4 hForward = hairLineForward.readLanes<Kit> (hairRows, memo.hairTaps);
    const Float4 fBack = fingerLineBack.readLanes<Kit> (fingerRows, memo.fingerTaps);
    const Float4 fOut = fingerLineOut.readLanes<Kit> (fingerRows, memo.fingerTaps);
    const Float4 nutIn = nutLoss.stepLanes<Kit> (nutLine.readLanes<Kit> (memo.nutTaps));
    const Float4 tA = torsionBridgeLoss.stepLanes<Kit> (torsionBridgeLine.readLanes<Kit> (memo.torsionBridgeTaps));
    const Float4 tB = torsionFingerLoss.stepLanes<Kit> (torsionFingerLine.readLanes<Kit> (memo.torsionFingerTaps));

    const Float4 k = Float4::load (torsionCoupling);
    const Float4 onePlusK = 1.0f + k;
    const Float4 torsion = -(tA + tB);
    const Mask4 bowed = force > Float4::splat (1.0e-6f);
    const Float4 weight = Float4::load (contactWeight);

    // Contact A, at the bridge-side edge of the hair. A bowed contact that
    // slips adds its rosin noise.
    const Float4 vA = hBack + vBridge + torsion;
    const Float4 forceA = force * weight * onePlusK;
    Float4 dA = contactA.stepLanes<Kit> (bowVelocity, forceA, vA, blend, idealSticking);
    dA = choose (butNot (bowed, Mask4::load (contactA.sticking)), dA + graininess * Float4::load (contactA.slipVelocity), dA);

    const Float4 torsionA = torsion + k * dA / onePlusK;

    // Contact B, one hair width towards the finger; pizzicato pushes here.
    const Float4 vB = hForward + fBack + torsionA;
    const Float4 forceB = force * (1.0f - weight) * onePlusK;
    Float4 dB;

    if (! (withFreeSlide && contactB.slideFreely<Kit> (bowVelocity, forceB, vB, dB)))
        dB = contactB.stepLanes<Kit> (bowVelocity, forceB, vB, blend, idealSticking);

    dB = choose (butNot (bowed, Mask4::load (contactB.sticking)), dB + graininess * Float4::load (contactB.slipVelocity), dB);

    const Float4 pluck = Float4::load (pluckInput);
    const Mask4 plucked = pluck != Float4::zero();
    dB = choose (plucked, dB + pluck, dB);
    zeroWhere (plucked, pluck).store (pluckInput);

    // Finger junction: a stiff finger reflects the bow side inverted, a light
    // touch lets part of the wave through to the nut segment.
    const Float4 stop = Float4::load (fingerStop);
    const Float4 onePlusStop = 1.0f + stop;
    const Mask4 stopped = stop > Float4::zero();
    Float4 toBow = -(nutIn + stop * fOut) / onePlusStop;
    Float4 toNut = (fOut + stop * nutIn) / onePlusStop;
    toBow = choose (stopped, fingerLossBack.stepLanes<Kit> (toBow, stopped), toBow);
    toNut = choose (stopped, fingerLossOut.stepLanes<Kit> (toNut, stopped), toNut);

    const Float4 transverseA = dA / onePlusK;
    const Float4 transverseB = dB / onePlusK;
    const Float4 torsionDrive = k * (dA + dB) / onePlusK;

    Float4 written = bridgeLine.writeLanes<Kit> (hBack + transverseA);
    written = orBits (written, hairLineForward.writeLanes<Kit> (vBridge + transverseA));
    written = orBits (written, hairLineBack.writeLanes<Kit> (fBack + transverseB));
    written = orBits (written, fingerLineOut.writeLanes<Kit> (hForward + transverseB));
    written = orBits (written, fingerLineBack.writeLanes<Kit> (toBow));
    written = orBits (written, nutLine.writeLanes<Kit> (toNut));
    written = orBits (written, torsionBridgeLine.writeLanes<Kit> (torsionDrive - tB));
    written = orBits (written, torsionFingerLine.writeLanes<Kit> (torsionDrive - tA));
    return noBitSet (written);
}

} // namespace tovalin
