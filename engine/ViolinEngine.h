#pragma once

#include "engine/BodyResonator.h"
#include "engine/FunctionCache.h"
#include "engine/HalfbandDecimator.h"
#include "engine/LiveState.h"
#include "engine/MaterialResonanceBank.h"
#include "engine/NoteHandling.h"
#include "engine/ParameterSnapshot.h"
#include "engine/Reverb.h"
#include "engine/SlowNoise.h"
#include "engine/StringMaterial.h"
#include "engine/StringModel.h"
#include "engine/StringVoice.h"
#include "engine/WoodBody.h"

#include <cstdint>
#include <memory>

namespace tovalin
{

// Five coefficients of a biquad (normalised by a0) and the direct-form-I
// states x1, x2, y1, y2 of the left channel, then of the right channel.
struct ShelfFilter
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float state[2][4] = {};
};

// The synthesis engine: one plain record, 32-byte aligned, created only by
// createEngine (from the processor's prepareToPlay), never copied, destroyed
// by deleteEngine. Strings, bow and body run at the internal rate (twice the
// host rate below 80 kHz); the output chain from the decimation on runs at the
// host rate. Audio-thread code never allocates, locks or does I/O.
struct alignas (32) ViolinEngine
{
    ViolinEngine() = default;
    ViolinEngine (const ViolinEngine&) = delete;
    ViolinEngine& operator= (const ViolinEngine&) = delete;

    //==============================================================================
    // 1-2
    ParameterSnapshot params;
    bool stringsTuned = false;
    bool sustain = false;
    bool continuousBowControl = false;

    // 3-5: strings, their voices and open frequencies (index 0 G, 1 D, 2 A, 3 E)
    StringModel strings[4];
    StringVoice voices[4];
    float openFrequency[4] = {};

    // 6-10: body, material bank and string material
    BodyResonator body;
    MaterialResonanceBank materialBank;
    uint32_t bodySeed = 0x00710117u;
    int32_t lastToneTest = 0;
    float materialValues[materialValueCount] = {};

    // 11-13: EQ and reverb
    ShelfFilter bassShelf;
    ShelfFilter trebleShelf;
    std::unique_ptr<Reverb> roomReverb;
    float lastRoom = -1.0f;
    float lastEqLow = -100.0f;
    float lastEqHigh = -100.0f;

    // 14-15: decimation and DC blocking
    HalfbandDecimator decimatorLeft;
    HalfbandDecimator decimatorRight;
    float dcBlocker[4] = {}; // left x1, y1, then right x1, y1

    // 16-17: generator A and the modulators it drives
    uint32_t generatorA = 0xC0FFEEu;
    SlowNoise modulatorM1; // 0.8 Hz, bow velocity
    SlowNoise modulatorM4; // 0.8 Hz, pitch
    SlowNoise modulatorM6; // 0.8 Hz, vibrato rate
    SlowNoise modulatorM2; // 8 Hz, bow velocity
    SlowNoise modulatorM3; // 8 Hz, bow force
    SlowNoise modulatorM5; // 8 Hz, pitch
    SlowNoise modulatorM0; // 0.8 Hz, bow drift

    // 18: the vibrato of the current stroke
    float vibratoEnvelope[2] = {};
    float vibratoAttackPole = 0.0f;
    float vibratoReleasePole = 0.0f;
    float vibratoStart = 0.0f;
    float vibratoSwellStart = 0.0f;
    float vibratoLevel = 1.0f;
    float vibratoRateFactor = 1.0f;
    double bowReleaseTime = -10.0;
    bool vibratoActive = false;

    // 19-21
    uint32_t generatorB = 0x9E3779B9u;
    SlowNoise modulatorM7; // 0.5 Hz, vibrato depth
    float onsetCentsDecay = 0.0f;

    // 22
    WoodBody woodBody;

    // 23: bow state
    float bowForceTarget = 0.0f;
    float bowForce = 0.0f;
    float bowForceStage = 0.0f;
    float bowDirection = -1.0f;
    float bowTravel = 0.0f;
    float strokeVelocity = 0.5f;
    float attackBoost = 0.0f;
    float bowChangePhase = 1.0f;
    float contactSmoothed = 0.5f;
    float damping = 0.0f;
    float nextBowDirection = 1.0f;
    double bowStartTime = 0.0;
    bool bowChanging = false;
    bool legatoStroke = false;
    bool shortNote = false;
    bool keepBowOnString = false;
    int32_t currentString = -1;
    int32_t currentNote = 0;

    // 24-27: held notes and controllers
    HeldNote heldNotes[maxHeldNotes];
    int32_t heldNoteCount = 0;
    int32_t articulationOverride = -1;
    float modWheel = 0.0f;
    float breath = 0.0f;
    float expression = 1.0f;
    float pressure = 0.0f;
    float pitchBend = 0.0f;
    bool reorderPending = false;
    double reorderTime = 0.0;

    // 28-32: rates, clock and output gain
    double baseRate = 0.0;
    double internalRate = 0.0;
    double time = 0.0;
    double lastNoteOnTime = -1.0;
    double lastNoteDuration = 1.0;
    double chordStartTime = -1.0;
    int32_t oversampleFactor = 2;
    float outputGainTarget = 0.0f;
    float outputGain = 0.0f;
    float outputGainCoef = 0.0f;

    // 33: per-sample rendering state, each filter with its coefficient
    float vibratoPhase = 0.0f;
    float strokeTimer = 0.0f;
    float gritNoise = 0.0f;
    float gritNoisePole = 0.0f;
    float bowNoiseHigh = 0.0f;
    float bowNoiseHighCoef = 0.0f;
    float bowNoise = 0.0f;
    float bowNoisePole = 0.0f;
    float bowNoiseLastInput = 0.0f;
    uint32_t generatorC = 0x05C2A7C4u;
    StateVariableFilter bodyNoiseFilter;
    float bodyNoise = 0.0f;
    float bodyNoiseCoef = 0.0f;
    float stringSumLow = 0.0f;
    float stringSumLowCoef = 0.0f;
    float highBoostDepth = 2.981072f;
    float highBoost = 0.0f;
    float noiseBoost = 0.0f;
    float highBoostDecay = 0.0f;
    float noiseBoostDecay = 0.0f;
    float balanceLow[4] = {};
    float balanceLowPole = 0.0f;
    float balanceWeights[4] = { 0.7498942f, 1.2589254f, 1.0f, 1.9952624f };
    float boostRamp = 1.0f;
    float boostRampCoef = 0.0f;
    float toneOffset = 0.0f;
    float toneOffsetCoef = 0.0f;

    // Per-sample constants of the rendering, derived once from the internal rate
    // (the same single-precision expressions the per-sample code would evaluate).
    float internalDt = 0.0f;           // 1 / internalRate
    float contactSmoothingCoef = 0.0f; // 1 - exp(-dt / 0.03)
    float dampingLiftCoef = 0.0f;      // 1 - exp(-dt / 0.015), damping towards 1
    float dampingSettleCoef = 0.0f;    // 1 - exp(-dt / 0.004), damping towards 0
    float engagementCoef = 0.0f;       // 1 - exp(-dt / 0.012)

    // 34-35: output-chain state
    StateVariableFilter brightnessFilter[2]; // left, right
    float attackLowpass[4] = {};    // left stage 1, 2, then right stage 1, 2
    float attackPole = 0.0f;
    float attackDecay = 0.0f;
    float attackBlendCoef = 0.0f;
    float attackEnvelope = 0.0f;
    float attackBlend = 0.0f;
    float brightnessSmoothing = 0.0f;
    float brightnessForce = 0.55f;
    float brightnessTarget = 1.0f;
    float brightnessGain = 1.0f;

    // 36: direct sound and pizzicato
    float directHigh = 0.0f;
    float directLastInput = 0.0f;
    float directHighCoef = 0.0f;
    float pluckPole = 0.0f;

    // The last argument and value of each costly function that renderSample
    // evaluates on values that mostly stay put between samples (pure
    // functions: nothing to clear on reset).
    FunctionCache bowDistanceCache;    // beta from the smoothed contact
    FunctionCache attackCurveCache;    // 2^(1 - 2 c) of the grit curve
    FunctionCache forceSmoothingCache; // 1 - exp(-2 dt / tau)
    FunctionCache bowWeightCache;      // 2^(tone / 2)
    FunctionCache pressedForceCache;   // (pressed / 0.3)^0.15
    FunctionCache brightnessCache;     // 10^(d / 40)

    //==============================================================================
    // The body and the material bank designed for each "Strings" choice
    // (0 Bright, 1 Mellow, 2 Steel) when the engine is created, all states
    // clear. A change of strings on the audio thread copies them into body and
    // materialBank instead of running the costly design there. Never processed.
    BodyResonator bodyByMaterial[3];
    MaterialResonanceBank materialBankByMaterial[3];

    //==============================================================================
    // Preparation, parameters and reset (audio stopped, except where noted)

    // Silences the engine and keeps everything computed from the rate, the
    // parameters or the seeds. Allocation- and lock-free: hosts may call it on
    // the audio thread.
    void reset() noexcept;

    // Takes the block's parameter snapshot; recomputes derived state only on change.
    void setParameters (const ParameterSnapshot& snapshot) noexcept;

    // Tunes all four strings and their voices to the open strings of params.a4.
    void retuneStrings() noexcept;

    //==============================================================================
    // Notes and controllers (audio thread)

    // Handles one raw MIDI message. Malformed messages are ignored.
    void handleMidi (const uint8_t* data, int size, bool standardMode, LiveState& live) noexcept;

    int32_t findHeldNote (int32_t note, int32_t channel) const noexcept;
    void setNoteTimbre (int32_t channel, float value) noexcept;
    void planNoteOnString (HeldNote& note, bool legato) noexcept;
    void startBowStroke (bool legato) noexcept;

    // The note-on steps after the key switches and the ring clean-up: plans the
    // note, appends it to the ring and starts it (pluck, chord, legato or new
    // stroke). A note that no string can play is not added.
    void playNote (int32_t note, int32_t velocityByte, int32_t channel, int32_t articulation) noexcept;

    // After the sounding note was released while others stay held, none of
    // them sounding: the newest held note takes over without a new attack.
    void fallBackToNewestHeldNote() noexcept;

    //==============================================================================
    // Rendering (audio thread)

    // Derives the bow force target from the sounding notes and the bow control.
    void updateVoiceDynamics() noexcept;

    // One stereo sample of the dry instrument at the internal rate.
    void renderSample (float* left, float* right) noexcept;

    // The voice step of string i; returns the string's output for the body sum.
    float stepVoice (int stringIndex, const SampleControls& controls) noexcept;

    // n output samples at the host rate through the whole output chain.
    void renderBlock (float* left, float* right, int numSamples) noexcept;
};

// Builds a complete engine for the host sample rate: every buffer allocated,
// every coefficient computed, generators seeded, strings sized and the engine
// reset (strings are tuned by the first setParameters). Returns null when
// memory runs out, so that the caller can keep its old engine.
ViolinEngine* createEngine (double sampleRate) noexcept;

// Destroys the reverb, then the strings E, A, D, G, then the record. Null is fine.
void deleteEngine (ViolinEngine* engine) noexcept;

struct EngineDeleter
{
    void operator() (ViolinEngine* engine) const noexcept { deleteEngine (engine); }
};

using EnginePointer = std::unique_ptr<ViolinEngine, EngineDeleter>;

} // namespace tovalin
