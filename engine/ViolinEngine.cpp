#include "engine/ViolinEngine.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <new>

namespace tovalin
{
namespace
{
constexpr int statusNoteOff = 0x80;
constexpr int statusNoteOn = 0x90;
constexpr int statusController = 0xB0;
constexpr int statusChannelPressure = 0xD0;
constexpr int statusPitchBend = 0xE0;

// Bytes a channel message needs, status included; 0 for messages that are ignored.
int requiredLength (int status) noexcept
{
    switch (status)
    {
        case statusNoteOff:
        case statusNoteOn:
        case statusController:
        case statusPitchBend:
            return 3;
        case statusChannelPressure:
            return 2;
        default:
            return 0;
    }
}

// Notes 24, 25 and 26 choose Arco, Pizzicato and Harmonics instead of sounding.
bool isKeySwitch (int32_t note) noexcept { return note >= 24 && note <= 26; }

uint64_t noteBit (int32_t note) noexcept { return uint64_t { 1 } << (note & 63); }

// The editor shows every note on as held, also key switches and notes no string can play.
void publishNoteOn (LiveState& live, int32_t note) noexcept
{
    if (note >= 55)
        live.lastNote.store (note);

    live.heldNoteBits[note >> 6].fetch_or (noteBit (note));
    live.noteEventCounter.fetch_add (1);
}

void publishNoteOff (LiveState& live, int32_t note) noexcept
{
    live.heldNoteBits[note >> 6].fetch_and (~noteBit (note));
    live.noteEventCounter.fetch_add (1);
}
} // namespace

//==============================================================================
// Creation and destruction

ViolinEngine* createEngine (double sampleRate, InstructionSet instructionSet) noexcept
{
    if (! isSupportedSampleRate (sampleRate))
        return nullptr;

    const EngineKernels* kernels = engineKernels (instructionSet);
    if (kernels == nullptr)
        return nullptr;

    ViolinEngine* e = nullptr;

    try
    {
        e = new ViolinEngine();

        e->baseRate = sampleRate;
        e->oversampleFactor = sampleRate < 80000.0 ? 2 : 1;
        e->internalRate = e->oversampleFactor * sampleRate;

        e->strings.prepare (e->internalRate);
        e->output.prepare (sampleRate);
    }
    catch (...)
    {
        deleteEngine (e);
        return nullptr;
    }

    e->kernels = kernels;

    const double fi = e->internalRate;
    e->internalDt = static_cast<float> (1.0 / fi);
    e->modulators.prepare (fi);
    e->bow.prepare (fi);
    e->vibrato.prepare (fi);
    e->bowNoise.prepare (fi);
    e->excitation.prepare (fi);

    // The designs depend only on the rates, the seed and the material, so all
    // three are made here, with audio stopped.
    for (int32_t choice = 0; choice < 3; ++choice)
    {
        const auto& material = stringMaterial (choice);
        e->voicings.body[choice].configure (fi, ViolinEngine::bodySeed, material);
        e->voicings.materialBank[choice].configure (sampleRate, ViolinEngine::bodySeed ^ 0x5F1E5EEDu, material);
    }

    e->body = e->voicings.body[MaterialChoice::bright];
    e->output.useMaterialBank (e->voicings.materialBank[MaterialChoice::bright]);

    e->reset();
    return e;
}

void deleteEngine (ViolinEngine* engine) noexcept
{
    if (engine == nullptr)
        return;

    engine->output.release();
    engine->strings.release();
    delete engine;
}

//==============================================================================
// Reset and parameters

void ViolinEngine::reset() noexcept
{
    notes.reset();
    modulators.reset();
    bow.reset();
    vibrato.reset();
    bowNoise.reset();
    strings.reset();
    excitation.reset();
    body.clear();
    output.reset();

    time = 0.0;
    stringsTuned = false;
}

void ViolinEngine::setParameters (const ParameterSnapshot& s) noexcept
{
    const bool retune = ! stringsTuned || std::abs (s.a4 - params.a4) > 1.0e-4f;

    params = s;

    output.setVolume (params.volumeDb, ! stringsTuned);
    output.setEq (params.bassDb, params.trebleDb);
    output.setRoom (params.roomSize);

    if (params.stringMaterial != materialChoice)
        useStringMaterial (params.stringMaterial);

    if (retune)
    {
        strings.tune (params.a4);
        stringsTuned = true;
    }
}

void ViolinEngine::useStringMaterial (int32_t choice) noexcept
{
    material = stringMaterial (choice);
    materialChoice = choice;

    // The voicings of a new material start from silence. Any choice other
    // than Mellow or Steel is Bright, as for the material itself.
    const int32_t voicing = choice == MaterialChoice::mellow || choice == MaterialChoice::steel ? choice : MaterialChoice::bright;
    body = voicings.body[voicing];
    output.useMaterialBank (voicings.materialBank[voicing]);
}

//==============================================================================
// Notes and controllers

NoteTargets ViolinEngine::noteTargets() noexcept
{
    return { bow, vibrato, strings, excitation, output, controllers, params, noteRandom, time };
}

void ViolinEngine::updateBowForceTarget() noexcept
{
    bow.updateForceTarget (notes.view().ring, controllers, params.bowControl, time);
}

void ViolinEngine::setModWheel (float value) noexcept
{
    controllers.modWheel = std::clamp (value, 0.0f, 1.0f);
    updateBowForceTarget();
}

void ViolinEngine::setPitchBend (float value) noexcept
{
    controllers.pitchBend = std::clamp (value, -1.0f, 1.0f);
}

void ViolinEngine::handleMidi (const uint8_t* data, int size, bool standardMode, LiveState& live) noexcept
{
    if (data == nullptr || size < 1)
        return;

    const int statusByte = data[0];
    const int status = statusByte & 0xF0;
    const int length = requiredLength (status);

    // Running status (a first byte below 0x80), system messages and the
    // channel messages the instrument does not use are ignored, and so is a
    // message that is too short or carries a data byte of 0x80 or more: it
    // could not be trusted to index the 128 notes.
    if (statusByte < 0x80 || length == 0 || size < length)
        return;

    for (int i = 1; i < length; ++i)
        if (data[i] >= 0x80)
            return;

    // Channel 1 (and, in Standard mode, every channel) is the global channel;
    // channels 2 to 16 are MPE member channels with their own notes.
    const int32_t channel = standardMode ? 1 : (statusByte & 0x0F) + 1;
    const int32_t data1 = data[1];
    const int32_t data2 = length > 2 ? data[2] : 0;

    switch (status)
    {
        case statusNoteOn:
            // A note on of velocity 0 is a note off.
            if (data2 > 0)
                handleNoteOn (data1, data2, channel, live);
            else
                handleNoteOff (data1, 0, channel, live);
            break;

        case statusNoteOff:
            handleNoteOff (data1, data2, channel, live);
            break;

        case statusController:
            handleController (data1, data2, channel, live);
            break;

        case statusChannelPressure:
            handleChannelPressure (data1, channel);
            break;

        case statusPitchBend:
            handlePitchBend (data1, data2, channel, live);
            break;

        default:
            break;
    }
}

void ViolinEngine::handleNoteOn (int32_t note, int32_t velocity, int32_t channel, LiveState& live) noexcept
{
    if (isKeySwitch (note))
    {
        notes.switchArticulation (note - 24); // releasing the key does not undo it
    }
    else
    {
        auto targets = noteTargets();
        notes.noteOn (note, velocity, channel, targets);
    }

    publishNoteOn (live, note);
}

void ViolinEngine::handleNoteOff (int32_t note, int32_t releaseVelocity, int32_t channel, LiveState& live) noexcept
{
    if (! isKeySwitch (note))
    {
        auto targets = noteTargets();
        notes.noteOff (note, releaseVelocity, channel, targets);
    }

    publishNoteOff (live, note);
}

void ViolinEngine::handleController (int32_t number, int32_t value, int32_t channel, LiveState& live) noexcept
{
    const float x = static_cast<float> (value) / 127.0f;

    switch (number)
    {
        case 1:
            controllers.modWheel = std::min (x, 1.0f);
            updateBowForceTarget();
            live.wheelValues[0].store (x);
            break;

        case 2:
            controllers.breath = std::min (x, 1.0f);
            updateBowForceTarget();
            break;

        case 11:
            controllers.expression = std::min (x, 1.0f);
            updateBowForceTarget();
            break;

        case 64:
            controllers.sustain = x >= 0.5f;
            // With no note held nothing else re-evaluates the bow, so a pedal
            // lifted after the last release would leave it playing for good.
            updateBowForceTarget();
            break;

        case 74:
            // Timbre is a per-note dimension: only member channels carry it.
            if (channel >= 2)
                notes.setTimbre (channel, x);
            break;

        case 120:
        case 123:
            notes.allNotesOff();
            vibrato.stop();
            bow.dropForceTarget();
            live.heldNoteBits[0].exchange (0);
            live.heldNoteBits[1].exchange (0);
            live.noteEventCounter.fetch_add (1);
            break;

        default:
            break;
    }
}

void ViolinEngine::handleChannelPressure (int32_t value, int32_t channel) noexcept
{
    const float x = std::min (static_cast<float> (value) / 127.0f, 1.0f);

    if (channel < 2)
        controllers.pressure = x;
    else
        notes.setPressure (channel, x);

    updateBowForceTarget();
}

void ViolinEngine::handlePitchBend (int32_t low, int32_t high, int32_t channel, LiveState& live) noexcept
{
    const float b = static_cast<float> ((high * 128 + low) - 8192) / 8192.0f;

    if (channel < 2)
    {
        controllers.pitchBend = std::clamp (b, -1.0f, 1.0f);
        live.wheelValues[1].store (b);
    }
    else
    {
        notes.setBend (channel, b);
    }
}

void ViolinEngine::publishMeters (LiveState& live) const noexcept
{
    for (int i = 0; i < stringCount; ++i)
        live.stringLevels[i].store (strings.activity (i));

    live.activeString.store (notes.view().state.currentString);
    live.bowDirection.store (bow.view().state.direction);
}

//==============================================================================
// Rendering

ViolinEngine::SteadyControls ViolinEngine::steadyControls() const noexcept
{
    SteadyControls steady;
    auto& controls = steady.strings;
    const NoteRing& held = notes.view().ring;

    for (int i = 0; i < stringCount; ++i)
    {
        if (const HeldNote* note = held.newestOnString (i))
        {
            controls.held[i] = true;
            controls.bend[i] = controllers.pitchBend * params.bendRange + (note->ownBend ? note->noteBend * params.mpeBendRange : 0.0f);
            controls.noVibrato[i] = note->noVibrato;
        }
    }

    controls.gritRoughness = params.gritRoughness;
    controls.gritWobble = params.gritWobble;
    controls.sympatheticResonance = params.sympatheticResonance;
    controls.setIdealCycle (params.idealCycle);
    controls.stringBalance = params.stringBalance;

    // Held notes set the bow's force target, which stays where it is unless
    // the pressure of a note takes over from its fading velocity.
    const int32_t bc = params.bowControl;
    steady.forceTargetMoves = false;

    if (bc == BowControl::mpePressure || bc == BowControl::modWheelPressure)
        for (int j = 0; j < held.count; ++j)
            steady.forceTargetMoves = steady.forceTargetMoves || held.notes[j].hasPressure;

    return steady;
}

// The phases of renderSample, in the order it runs them.

inline void ViolinEngine::followNotes (const SteadyControls& steady, NotePlanner::BowPlacement& placement) noexcept
{
    // A violin sounds at most two held notes: after a chord has settled, the
    // two highest ones.
    if (notes.settleChord (time))
        updateBowForceTarget();

    notes.placeBow (params.contactPoint, bow, placement);

    // While notes are held their force target holds (renderPart sets it
    // before the first sample) unless it moves with time.
    if (notes.view().ring.count > 0 && steady.forceTargetMoves)
        updateBowForceTarget();
}

inline Bow::Output ViolinEngine::moveBow (const NotePlanner::BowPlacement& placement, const float* wobble, bool withDrift) noexcept
{
    float drift = 1.0f;
    if (withDrift)
        drift = std::exp (0.3f * wobble[Modulators::bowDrift]);

    Bow::Input bowInput;
    bowInput.contactTarget = placement.contactTarget;
    bowInput.drift = drift;
    bowInput.speedSlow = wobble[Modulators::bowSpeedSlow];
    bowInput.speedFast = wobble[Modulators::bowSpeedFast];
    bowInput.forceWobble = wobble[Modulators::bowForce];
    bowInput.modWheel = controllers.modWheel;
    bowInput.time = time;
    const auto played = bow.step (bowInput, params);

    // A bow change restarts the attack of every string under the bow.
    if (played.turned)
        strings.restartAttacksUnderTheBow();

    return played;
}

inline BowedStrings::Output ViolinEngine::stepStrings (const SteadyControls& steady, const NotePlanner::BowPlacement& placement,
                                                       const Bow::Output& played, const float* wobble) noexcept
{
    // Settled at rest, the strings read only the bow's distance of their
    // controls, so the vibrato's pitch, the grit and the pitch noise (all
    // free of state) are left uncomputed.
    if (strings.staysSettled (placement.used, played.force, body.bodyFeedback))
        return strings.stepSettled (played.distance);

    const int32_t bc = params.bowControl;
    const float depthWobble = wobble[Modulators::vibratoDepth];
    const float modWheelDepth = (bc == BowControl::modWheel || bc == BowControl::modWheelPressure) ? 0.0f : controllers.modWheel;

    StringControls controls = steady.strings;
    int usedCount = 0;

    for (int i = 0; i < stringCount; ++i)
    {
        controls.used[i] = placement.used[i];
        usedCount += placement.used[i] ? 1 : 0;
    }

    controls.engagementTarget = usedCount >= 2 ? 0.65f : 1.0f;
    controls.distance = played.distance;
    controls.force = played.force;
    controls.velocity = played.velocity;
    controls.graininess = params.gritWobble * params.gritRoughness * 0.03f * bowNoise.grit();
    controls.vibratoCents = vibrato.cents (depthWobble, modWheelDepth, params.vibratoDepth);
    controls.noiseCents = 1.5f * (wobble[Modulators::pitchSlow] + wobble[Modulators::pitchFast]);
    controls.bodyFeedback = body.bodyFeedback;
    controls.early = ! (time - bow.view().state.startTime > 0.25);

    return strings.process (controls, kernels);
}

inline void ViolinEngine::stepBody (float bodyIn, float& left, float& right) noexcept
{
    // A body at rest stays at rest without input.
    if (bodyIn == 0.0f && body.silent())
        body.rest (bodyIn, left, right);
    else
        body.process (bodyIn, left, right, kernels);
}

void ViolinEngine::renderSample (float* left, float* right, const SteadyControls& steady) noexcept
{
    // The clock accumulates in double precision the single-precision period
    // that every other per-sample step uses.
    time += static_cast<double> (internalDt);

    NotePlanner::BowPlacement placement;
    followNotes (steady, placement);

    // The slow modulators and the white noise, all drawn here in their order
    // (nothing else draws from their streams within a sample).
    const bool withDrift = params.body == BodyChoice::woodWithBowDrift;
    const auto modulation = modulators.step (withDrift, noteRandom);
    const float* wobble = modulation.value;

    const auto played = moveBow (placement, wobble, withDrift);

    // The left hand: vibrato (the mod wheel adds to it unless it moves the bow).
    vibrato.advance (internalDt, wobble[Modulators::vibratoRate], params.vibratoRate);

    bowNoise.step (modulation.white);

    const auto stringsOut = stepStrings (steady, placement, played, wobble);

    // The body, driven by the strings and the bow noise of the slipping ones.
    const float bodyIn = excitation.drive (stringsOut.sum, stringsOut.slipFeed, played.velocity, params.gritRoughness, params.gritWobble);
    float bodyLeft = 0.0f, bodyRight = 0.0f;
    stepBody (bodyIn, bodyLeft, bodyRight);

    // The bow's hiss and the bridge signal, heard directly.
    const Bow::State& bowState = bow.view().state;
    const float hiss = params.gritRoughness * params.gritWobble * 0.025f * bowState.force
                       * std::sqrt (std::max (played.force, 0.0f)) * bowNoise.hiss();
    const float direct = excitation.direct (bodyIn);

    *left = direct + bodyLeft + hiss;
    *right = 0.9f * direct + bodyRight + hiss;

    if (material.followsBrightness())
        output.followBow (bowState.forceTarget, played.weight, bowState.contact, material);
}

void ViolinEngine::renderBlock (float* left, float* right, int numSamples) noexcept
{
    bool recovered = false;

    for (int done = 0; done < numSamples;)
        done += renderPart (left + done, right + done, std::min (numSamples - done, blockCapacity), recovered);
}

int ViolinEngine::renderPart (float* left, float* right, int n, bool& recovered) noexcept
{
    const OutputChain::Stages stages { material.followsBrightness(),
                                       params.body == BodyChoice::wood || params.body == BodyChoice::woodWithBowDrift,
                                       params.reverbAmount };

    // The engine's samples of every output sample of the part.
    {
        auto& first = part.engineSamples[0];
        auto& second = part.engineSamples[1];
        const auto steady = steadyControls();
        strings.beginPart();

        if (notes.view().ring.count > 0)
            updateBowForceTarget();

        for (int i = 0; i < n; ++i)
        {
            const int at = historyRoom + i;
            renderSample (&first[0][at], &first[1][at], steady);

            if (oversampleFactor == 2)
                renderSample (&second[0][at], &second[1][at], steady);

            part.brightnessTargets[i] = output.view().state.brightnessTarget;
            part.carried[i].capture (*this);
        }
    }

    // Decimation, then the output chain, stage by stage.
    float* out[2] = { part.output[0], part.output[1] };

    for (int c = 0; c < 2; ++c)
    {
        float* first = part.engineSamples[0][c] + historyRoom;
        float* second = part.engineSamples[1][c] + historyRoom;

        if (oversampleFactor != 2)
            std::copy (first, first + n, out[c]);
        else
            output.decimate (c, first, second, out[c], n, kernels);
    }

    output.processBlock (out[0], out[1], n, part.brightnessTargets, stages, kernels);

    for (int i = 0; i < n; ++i)
    {
        float l = out[0][i], r = out[1][i];

        // Nothing non-finite may reach the host.
        if (! (std::isfinite (l) && std::isfinite (r)))
        {
            l = r = 0.0f;

            if (! recovered)
            {
                // The engine as it was after this sample, then the recovery;
                // the recovered engine renders the samples after it.
                part.carried[i].restore (*this);
                recoverFromNonFinite();
                recovered = true;

                left[i] = softClip (l);
                right[i] = softClip (r);
                return i + 1;
            }
        }

        left[i] = softClip (l);
        right[i] = softClip (r);
    }

    return n;
}

void ViolinEngine::CarriedState::capture (const ViolinEngine& e) noexcept
{
    modulators = e.modulators.carried();
    noteRandom = e.noteRandom;
    excitation = e.excitation.carried();
    vibrato = e.vibrato.carried();
    bow = e.bow.carried();
    strings = e.strings.carried();
}

void ViolinEngine::CarriedState::restore (ViolinEngine& e) const noexcept
{
    e.modulators.carry (modulators);
    e.noteRandom = noteRandom;
    e.excitation.carry (excitation);
    e.vibrato.carry (vibrato);
    e.bow.carry (bow);
    e.strings.carry (strings);
}

// A NaN or infinity that reached the output would otherwise stay in the
// recursive states for good. Silence the engine the way a host reset does
// (allocation-free), clear what that reset deliberately keeps, and take the
// current parameters again at once, as the next block would: the strings are
// tuned and the output gain is set before a note later in this block
// arrives, so that the next block's parameters do not put that note's string
// back on its open pitch.
void ViolinEngine::recoverFromNonFinite() noexcept
{
    reset();

    strings.recover();
    vibrato.recover();
    excitation.recover();
    bow.recover();

    const ParameterSnapshot current = params;
    setParameters (current);
}

} // namespace tovalin
