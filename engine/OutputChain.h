#pragma once

#include "engine/FunctionCache.h"
#include "engine/HalfbandDecimator.h"
#include "engine/MaterialResonanceBank.h"
#include "engine/Reverb.h"
#include "engine/ShelfFilter.h"
#include "engine/StateVariableFilter.h"
#include "engine/StringMaterial.h"
#include "engine/WoodBody.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tovalin
{

struct EngineKernels;

// Final soft clipper: unchanged up to 0.8, then a curve with slope 1 at 0.8
// that approaches 1 without reaching it. The curve is evaluated in double so
// that its result is the correctly rounded value (1.8 gives 0.96666664, not
// one step above). The result stays strictly inside (-1, 1) even for huge
// inputs, where the curve itself would round to 1, and a non-finite input
// gives 0.
inline float softClip (float x) noexcept
{
    const double magnitude = std::fabs (static_cast<double> (x));

    if (magnitude <= 0.8)
        return x;

    if (! std::isfinite (magnitude))
        return 0.0f;

    constexpr double knee = 0.19999999; // 1 - 0.8 in single precision
    constexpr float largestBelowOne = 0.99999994f;

    const double t = (magnitude - 0.8) / knee;
    const float y = std::min (static_cast<float> (0.8 + knee * t / (t + 1.0)), largestBelowOne);
    return x < 0.0f ? -y : y;
}

// Everything after the strings and the body, at the host rate: the
// decimation from the internal rate, the output gain, DC blocking, the attack
// low-pass, the brightness shelf, the material and wood resonances, the bass
// and treble EQ and the room. The soft clip comes last (softClip).
struct OutputChain
{
    // What a reset puts back.
    struct State
    {
        float dcBlocker[4] = {};     // left input, output, then right input, output
        float attackLowpass[4] = {}; // left stage 1, 2, then right stage 1, 2
        float attackEnvelope = 0.0f; // 1 at a stroke start, decaying in 30 ms
        float attackBlend = 0.0f;    // how much of the attack low-pass is heard
        float brightnessForce = 0.55f; // the bow force the brightness last followed
        float brightnessTarget = 1.0f;
        float brightnessGain = 1.0f;   // b: the shelf is 40 log10(b) dB above 3 kHz
    };

    // Designs the fixed filters for the host rate and builds the reverb.
    // Allocates: only while audio is stopped.
    void prepare (double baseRate);

    // Frees the reverb.
    void release() noexcept { reverb.reset(); }

    void reset() noexcept;

    // "volume" as linear gain (0 dB is 0.07); snap skips the ramp.
    void setVolume (float volumeDb, bool snap) noexcept;

    // Redesigns a shelf, or resizes the room, only when its value has moved.
    void setEq (float bassDb, float trebleDb) noexcept;
    void setRoom (float roomSize) noexcept;

    // The material bank of the strings in use, designed beforehand: a change
    // of strings on the audio thread only copies one in.
    void useMaterialBank (const MaterialResonanceBank& bank) noexcept { materialBank = bank; }

    // A stroke starts: the attack low-pass takes over for a moment.
    void startAttack() noexcept { state.attackEnvelope = std::max (1.0f, state.attackEnvelope); }

    // The brightness target from the bow (internal rate), for a material that
    // follows the playing. Called every sample, mostly with what it had last
    // time: then it would set what is already there, and returns at once.
    void followBow (float forceTarget, float weight, float contact, const StringMaterial& material) noexcept
    {
        const FollowedBow now { forceTarget, weight, contact, material.brightnessPerForce, material.brightnessPerWeight,
                                material.brightnessPerContact, state.brightnessForce, state.brightnessTarget };

        if (! (memo.followedKnown && std::memcmp (&now, &memo.followed, sizeof (now)) == 0))
            followBowAnew (now);
    }

    // Which stages a block runs.
    struct Stages
    {
        bool brightness;    // the material follows the playing
        bool wood;          // a "Wood" body
        float reverbAmount; // 0 leaves the room out (its tail waits in the lines)
    };

    // n host-rate samples (at most modalBlockCapacity) through the chain, up
    // to the soft clip, in place: each stage runs over the whole block before
    // the next, which gives each sample exactly what running the stages
    // sample by sample gives. brightnessTargets holds, per sample, the
    // brightness target that followBow had set by then. The banks run with the
    // engine's kernels (the portable ones when none are given).
    void processBlock (float* left, float* right, int n, const float* brightnessTargets, const Stages& stages,
                       const EngineKernels* kernels = nullptr) noexcept;

    // n outputs of one channel (0 left, 1 right) of the decimation from
    // twice the host rate: the earlier and the later engine sample of each
    // (the decimator's history lies before them), with the engine's kernels
    // (the portable ones when none are given).
    void decimate (int channel, float* first, float* second, float* output, int n,
                   const EngineKernels* kernels = nullptr) noexcept;

    // Inspection: the chain's state, its stages and their designs, read-only.
    struct View
    {
        const State& state;
        const float& gain;
        const float& gainTarget;
        const HalfbandDecimator& decimatorLeft;
        const HalfbandDecimator& decimatorRight;
        const StateVariableFilter (&brightness)[2];
        const MaterialResonanceBank& materialBank;
        const WoodBody& woodBody;
        const ShelfFilter& bass;
        const ShelfFilter& treble;
        const Reverb* reverb;
    };

    View view() const noexcept
    {
        return { state, gain, gainTarget, decimatorLeft, decimatorRight, brightness, materialBank, woodBody, bass, treble,
                 reverb.get() };
    }

private:
    // Tests set the chain's filters and states by hand (a poisoned or huge
    // state, a design to be kept, a stage's state that must not move) and
    // follow the bow from brightness values set in between; only they
    // define it.
    friend struct TestSetUp;

    HalfbandDecimator decimatorLeft;
    HalfbandDecimator decimatorRight;
    float gainTarget = 0.0f; // linear output gain; a reset keeps both
    float gain = 0.0f;
    State state;
    StateVariableFilter brightness[2]; // left, right
    MaterialResonanceBank materialBank;
    WoodBody woodBody;
    ShelfFilter bass;
    ShelfFilter treble;
    std::unique_ptr<Reverb> reverb;

    // The gains and the room the shelves and the reverb were last designed
    // for. A change smaller than a millionth leaves a design as it is, so
    // these are part of the sound; a new chain starts from values no
    // parameter has, which makes the first parameters design everything.
    struct DesignedFor
    {
        float bassDb = -100.0f;
        float trebleDb = -100.0f;
        float room = -1.0f;
    };

    DesignedFor designedFor;

    // What followBow takes, and the brightness force and target it leaves.
    struct FollowedBow
    {
        float forceTarget, weight, contact;
        float perForce, perWeight, perContact;
        float brightnessForce, brightnessTarget;
    };

    // What followBow memoises: what it last took with the brightness force
    // and target it left, and the brightness curve by its argument. With the
    // same inputs and that force the same target follows, and the force
    // stays (it is set only from the same force target), whatever set them
    // since. Neither is ever stale, so neither is dropped: a reset changes
    // the force and the target, which the memo compares as they are then.
    struct Memo
    {
        FollowedBow followed;
        bool followedKnown = false;
        FunctionCache brightness; // 10^(d / 40)
    };

    Memo memo;

    void followBowAnew (const FollowedBow& now) noexcept;

    // The phases of processBlock: whether silence meets the gain, DC and
    // attack filters and the brightness shelf at rest; then either only
    // their smoothers move on, or the filters run; the material and wood
    // resonances are added (through room for n mono samples and n of what
    // a bank gives); the bass and treble EQ.
    bool filtersAtRest (const float* left, const float* right, int n, const Stages& stages) const noexcept;
    void moveSmoothers (float* left, float* right, int n, const float* brightnessTargets, const Stages& stages) noexcept;
    void runFilters (float* left, float* right, int n, const float* brightnessTargets, const Stages& stages) noexcept;
    void addResonances (float* left, float* right, int n, const Stages& stages, const EngineKernels* kernels, float* mono,
                        float* added) noexcept;
    void runEq (float* left, float* right, int n) noexcept;

    // The output gain one host-rate sample later: it moves towards its
    // target by 20 ms smoothing.
    float nextGain (float current) const noexcept { return current + (gainTarget - current) * gainCoef; }

    double baseRate = 0.0;
    float gainCoef = 0.0f;
    float attackPole = 0.0f;
    float attackDecay = 0.0f;
    float attackBlendCoef = 0.0f;
    float brightnessSmoothing = 0.0f;
};

} // namespace tovalin
