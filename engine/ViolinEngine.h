#pragma once

#include "engine/BodyExcitation.h"
#include "engine/BodyResonator.h"
#include "engine/Bow.h"
#include "engine/BowNoise.h"
#include "engine/BowedStrings.h"
#include "engine/Controllers.h"
#include "engine/EngineKernels.h"
#include "engine/LiveState.h"
#include "engine/MaterialResonanceBank.h"
#include "engine/Modulators.h"
#include "engine/NotePlanner.h"
#include "engine/OutputChain.h"
#include "engine/ParameterSnapshot.h"
#include "engine/StringMaterial.h"
#include "engine/Vibrato.h"

#include <cstdint>
#include <memory>

namespace tovalin
{

class ViolinEngine;

// Destroys the reverb, then the strings E, A, D, G, then the engine. Null is fine.
void deleteEngine (ViolinEngine* engine) noexcept;

struct EngineDeleter
{
    void operator() (ViolinEngine* engine) const noexcept { deleteEngine (engine); }
};

using EnginePointer = std::unique_ptr<ViolinEngine, EngineDeleter>;

// The host sample rates an engine is built for: every rate that sound cards
// and hosts run at, from telephone to the highest studio rates. Outside them,
// or for a rate that is no number, there is no engine: far below, the highest
// notes lie above half the rate; far above, the delay lines, the reverb and
// the preparation grow with the rate (a gigahertz would take gigabytes).
constexpr double minimumSampleRate = 8000.0;
constexpr double maximumSampleRate = 384000.0;

// False for NaN and the infinities too.
constexpr bool isSupportedSampleRate (double rate) noexcept
{
    return rate >= minimumSampleRate && rate <= maximumSampleRate;
}

// Builds a complete engine for the host sample rate: every buffer allocated,
// every coefficient computed, generators seeded and the engine reset (the
// strings are tuned by the first setParameters). Its hot loops use the given
// instruction set (by default the best this processor runs; every set renders
// the same samples). Returns null when memory runs out, when the set is not
// available, or when the rate is not a supported one, so that the caller can
// keep its old engine or go without.
ViolinEngine* createEngine (double sampleRate, InstructionSet instructionSet = bestInstructionSet()) noexcept;

// The synthesis engine: the components below, composed. Strings, bow and body
// run at the internal rate (twice the host rate below 80 kHz); the output
// chain from the decimation on runs at the host rate. Created only by
// createEngine, never copied; nothing on the audio thread allocates, locks or
// does I/O.
class alignas (32) ViolinEngine
{
public:
    ViolinEngine() = default;
    ViolinEngine (const ViolinEngine&) = delete;
    ViolinEngine& operator= (const ViolinEngine&) = delete;

    //==============================================================================
    // What the processor uses.

    // Silences the engine and keeps everything computed from the rate, the
    // parameters or the seeds. Allocation- and lock-free: hosts may call it on
    // the audio thread.
    void reset() noexcept;

    // Takes the block's parameter snapshot; recomputes derived state only on change.
    void setParameters (const ParameterSnapshot& snapshot) noexcept;

    // Handles one raw MIDI message and publishes what the editor shows of
    // the notes and wheels. Malformed messages are ignored.
    void handleMidi (const uint8_t* data, int size, bool standardMode, LiveState& live) noexcept;

    // The "mod_wheel" (0..1) and "pitch_bend" (-1..1) parameters moved.
    void setModWheel (float value) noexcept;
    void setPitchBend (float value) noexcept;

    // n output samples at the host rate through the whole output chain.
    void renderBlock (float* left, float* right, int numSamples) noexcept;

    // The strings' levels, the active string and the bow direction for the editor.
    void publishMeters (LiveState& live) const noexcept;

    //==============================================================================
    // One stereo sample of the dry instrument at the internal rate, for
    // following the engine sample by sample. (On its own, it brings the bow's
    // force target up to date every sample.)
    void renderSample (float* left, float* right) noexcept
    {
        auto steady = steadyControls();
        steady.forceTargetMoves = true;
        strings.beginPart();
        renderSample (left, right, steady);
    }

    //==============================================================================
    // Inspection: the rates, the clock, the parameters and every component,
    // read-only, for tests and tools. The processor needs none of it.
    struct View
    {
        const double& baseRate;
        const double& internalRate;
        const int32_t& oversampleFactor;
        const double& time;
        const ParameterSnapshot& params;
        const bool& stringsTuned;
        const Controllers& controllers;
        const uint32_t& noteRandom;
        NotePlanner::View notes;
        Modulators::View modulators;
        Bow::View bow;
        Vibrato::View vibrato;
        BowedStrings::View strings;
        BodyExcitation::View excitation;
        const BodyResonator& body;
        OutputChain::View output;
        const StringMaterial& material;
        const int32_t& materialChoice;
    };

    View view() const noexcept
    {
        return { baseRate, internalRate, oversampleFactor, time, params, stringsTuned, controllers, noteRandom,
                 notes.view(), modulators.view(), bow.view(), vibrato.view(), strings.view(), excitation.view(), body,
                 output.view(), material, materialChoice };
    }

    // The seed of the body's modes; the material banks' is derived from it.
    static constexpr uint32_t bodySeed = 0x00710117u;

private:
    friend ViolinEngine* createEngine (double sampleRate, InstructionSet instructionSet) noexcept;
    friend void deleteEngine (ViolinEngine* engine) noexcept;

    // Tests move the clock and the note stream by hand and set components up
    // in situations that playing reaches only by long runs or by chance, or
    // not at all; only they define it.
    friend struct TestSetUp;

    //==============================================================================
    // The rates and the clock.
    double baseRate = 0.0;     // the host's sample rate
    double internalRate = 0.0; // the strings' rate: twice the host rate below 80 kHz
    int32_t oversampleFactor = 2;
    double time = 0.0;         // seconds rendered since the engine was created or reset

    // The latest snapshot, and whether the strings are tuned to its "a4"
    // since the last reset.
    ParameterSnapshot params;
    bool stringsTuned = false;

    // The components, in the order a sample passes them.
    Controllers controllers;
    uint32_t noteRandom = 0x9E3779B9u; // the note stream: note and stroke variations, the vibrato's depth
    NotePlanner notes;
    Modulators modulators;
    Bow bow;
    Vibrato vibrato;
    BowNoise bowNoise;
    BowedStrings strings;
    BodyExcitation excitation;
    BodyResonator body;
    OutputChain output;

    // The string material in use.
    StringMaterial material = stringMaterial (MaterialChoice::bright);
    int32_t materialChoice = MaterialChoice::bright;

    // The body and the material bank as designed for each "Strings" choice,
    // silent, by their material's index. The designs depend only on the
    // rates, the seed and the material, so they are made when the engine is
    // created and kept for its life: a change of strings on the audio thread
    // only copies one in.
    struct Voicings
    {
        BodyResonator body[3];
        MaterialResonanceBank materialBank[3];
    };

    Voicings voicings;

    //==============================================================================
    // What stays the same from sample to sample between two events: the
    // strings' controls that come from the held notes, the controllers and
    // the parameters, and whether the bow's force target moves with time
    // (a note's pressure taking over from its velocity).
    struct SteadyControls
    {
        StringControls strings;
        bool forceTargetMoves;
    };

    SteadyControls steadyControls() const noexcept;

    void renderSample (float* left, float* right, const SteadyControls& steady) noexcept;

    // The bow's force target from the sounding notes and the bow control.
    void updateBowForceTarget() noexcept;

    // The hot loops in use.
    const EngineKernels* kernels = nullptr;

    NoteTargets noteTargets() noexcept;

    void useStringMaterial (int32_t choice) noexcept;

    // handleMidi's handlers, one per kind of message (its data bytes already
    // checked): a note on of velocity 0 comes as a note off.
    void handleNoteOn (int32_t note, int32_t velocity, int32_t channel, LiveState& live) noexcept;
    void handleNoteOff (int32_t note, int32_t releaseVelocity, int32_t channel, LiveState& live) noexcept;
    void handleController (int32_t number, int32_t value, int32_t channel, LiveState& live) noexcept;
    void handleChannelPressure (int32_t value, int32_t channel) noexcept;
    void handlePitchBend (int32_t low, int32_t high, int32_t channel, LiveState& live) noexcept;

    // The phases of renderSample: the held notes place the bow and keep its
    // force target; the bow moves with the slow modulators; the strings
    // take their step; the body takes the strings' output.
    void followNotes (const SteadyControls& steady, NotePlanner::BowPlacement& placement) noexcept;
    Bow::Output moveBow (const NotePlanner::BowPlacement& placement, const float* wobble, bool withDrift) noexcept;
    BowedStrings::Output stepStrings (const SteadyControls& steady, const NotePlanner::BowPlacement& placement,
                                      const Bow::Output& played, const float* wobble) noexcept;
    void stepBody (float bodyIn, float& left, float& right) noexcept;

    // Renders up to blockCapacity output samples: first every engine sample
    // of them, then the output chain stage by stage. Returns how many it
    // wrote, fewer than n when a non-finite sample made the engine recover,
    // so that the rest is rendered by the recovered engine.
    int renderPart (float* left, float* right, int n, bool& recovered) noexcept;
    void recoverFromNonFinite() noexcept;

    // What a reset leaves as it is and rendering moves on: the engine's state
    // after each output sample of a part, so that a recovery after sample i
    // starts from there, as if the part had stopped at sample i.
    struct CarriedState
    {
        Modulators::Carried modulators;
        uint32_t noteRandom;
        BodyExcitation::Carried excitation;
        Vibrato::Carried vibrato;
        Bow::Carried bow;
        BowedStrings::Carried strings;

        void capture (const ViolinEngine& e) noexcept;
        void restore (ViolinEngine& e) const noexcept;
    };

    // The working memory of one part, allocated with the engine.
    static constexpr int blockCapacity = modalBlockCapacity;
    static constexpr int historyRoom = HalfbandDecimator::historyRoom;
    struct Part
    {
        // The engine's samples of each channel: at twice the host rate the
        // earlier and the later of each output (with room for the decimator's
        // history before them), otherwise one per output in the earlier.
        alignas (32) float engineSamples[2][2][historyRoom + blockCapacity];
        alignas (32) float output[2][blockCapacity];
        float brightnessTargets[blockCapacity];
        CarriedState carried[blockCapacity];
    };

    Part part;

    float internalDt = 0.0f; // 1 / internalRate in single precision, the clock's step
};

} // namespace tovalin
