/*
 * Builds the violin plug-in around an engine that exists only while the host has prepared it at a
 * supported rate. The constructor loads presets from the given data folder, caches the raw value
 * of each parameter the engine needs, listens to every parameter but the wheels and then applies a
 * starting factory preset. Each audio block copies all cached values into a snapshot for the
 * engine, plays the notes queued by the editor's keyboards before the host's MIDI, and renders in
 * slices between events so that each event lands on its own sample. The two wheels reach the
 * engine separately, and only when they move.
 */
#include "processor/TovalinViolinProcessor.h"

#include "editor/TovalinViolinEditor.h"
#include "processor/ParameterLayout.h"
#include "processor/UserFolders.h"

#include <cmath>

namespace tovalin
{
namespace
{
// Calls the function with the ID of each parameter that has one, skipping the wheels. Adding and
// removing listeners both go through it, so the two always cover the same parameters.
template <typename Function>
void forEachListenedParameter (juce::AudioProcessor& processor, Function&& function)
{
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (! isWheelParameter (withId->paramID))
                function (withId->paramID);
}

// The parameters of the block snapshot, in the order of snapshotIds.
enum SnapshotParameter
{
    // Each value is an index into both snapshotIds and snapshotValues, so a new parameter needs an
    // entry at the same place in both; snapshotParameterCount must stay last, as it sizes the ID
    // array.
    a4Value, gritValue, toneValue, vibratoValue, vibRateValue, vibDelayValue, reverbValue, roomValue,
    balanceValue, glideValue, attackValue, releaseValue, velCurveValue, volumeValue, eqLowValue, eqHighValue,
    bendRangeValue, mpeBendRangeValue, sympathyValue, contactValue, bowControlValue, stringValue,
    articulationValue, toneTestValue, woodToneValue, bowingValue, snapshotParameterCount
};

constexpr const char* snapshotIds[snapshotParameterCount] = {
    "a4", "grit", "tone", "vibrato", "vib_rate", "vib_delay", "reverb", "room",
    "balance", "glide", "attack", "release", "vel_curve", "volume", "eq_low", "eq_high",
    "bend_range", "mpe_bend_range", "sympathy", "contact", "bow_control", "string",
    "articulation", "tone_test", "wood_tone", "bowing"
};

int nearestInt (float value) noexcept
{
    return static_cast<int> (std::nearbyint (value));
}
} // namespace

TovalinViolinProcessor::TovalinViolinProcessor (juce::File dataFolder)
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "QuillmereViolin", createLayout())
{
    // Set before load: a default juce::File root makes load skip user presets.
    presetLibrary.root = dataFolder;
    presetLibrary.load();

    // Looked up once here, so the audio thread reads these values without searching by name.
    modWheelValue = parameters.getRawParameterValue ("mod_wheel");
    pitchBendValue = parameters.getRawParameterValue ("pitch_bend");
    midiModeValue = parameters.getRawParameterValue ("midi_mode");

    static_assert (sizeof (snapshotValues) / sizeof (snapshotValues[0]) == snapshotParameterCount);
    for (int i = 0; i < snapshotParameterCount; ++i)
    {
        snapshotValues[i] = parameters.getRawParameterValue (snapshotIds[i]);
        jassert (snapshotValues[i] != nullptr);
    }

    // The wheels are left out, so moving them never marks the preset as modified.
    forEachListenedParameter (*this, [this] (const juce::String& id) { parameters.addParameterListener (id, this); });

    // Without this preset in the factory bank, the parameters keep their layout defaults and no
    // preset key is set.
    if (const auto* preset = presetLibrary.findPreset ("factory/Bright Live Player"))
        applyPreset (*preset);
}

TovalinViolinProcessor::~TovalinViolinProcessor()
{
    // The timer stops first, so no preset callback runs while the listeners are being taken down.
    stopTimer();
    forEachListenedParameter (*this, [this] (const juce::String& id) { parameters.removeParameterListener (id, this); });
}

//==============================================================================
const juce::String TovalinViolinProcessor::getName() const { return "Quillmere Violin"; }
void TovalinViolinProcessor::releaseResources() {}
double TovalinViolinProcessor::getTailLengthSeconds() const { return 4.0; }
bool TovalinViolinProcessor::acceptsMidi() const { return true; }
bool TovalinViolinProcessor::producesMidi() const { return false; }
bool TovalinViolinProcessor::supportsMPE() const { return true; }
juce::AudioProcessorEditor* TovalinViolinProcessor::createEditor() { return new TovalinViolinEditor (*this); }
bool TovalinViolinProcessor::hasEditor() const { return true; }
// The host sees a single unnamed program; presets live in the preset library, not in host
// programs.
int TovalinViolinProcessor::getNumPrograms() { return 1; }
int TovalinViolinProcessor::getCurrentProgram() { return 0; }
void TovalinViolinProcessor::setCurrentProgram (int) {}
const juce::String TovalinViolinProcessor::getProgramName (int) { return {}; }
void TovalinViolinProcessor::changeProgramName (int, const juce::String&) {}

bool TovalinViolinProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only layouts with no enabled input and a stereo main output are accepted.
    const bool noInput = layouts.inputBuses.isEmpty() || layouts.inputBuses.getReference (0).isDisabled();
    const bool stereoOutput = ! layouts.outputBuses.isEmpty()
                              && layouts.outputBuses.getReference (0) == juce::AudioChannelSet::stereo();
    return noInput && stereoOutput;
}

void TovalinViolinProcessor::reset()
{
    // The engine is null before the first prepare and after an unsupported rate.
    if (engine != nullptr)
        engine->reset();
}

//==============================================================================
void TovalinViolinProcessor::setEditorScale (float scale) noexcept
{
    // The same range that a restored state is clamped to.
    uiScale.store (juce::jlimit (0.75f, 2.0f, scale));
}

void TovalinViolinProcessor::setStandaloneAudio (juce::AudioDeviceManager* deviceManager,
                                                 std::function<void()> openSettings)
{
    standaloneDeviceManager = deviceManager;
    openAudioSettings = std::move (openSettings);
}

void TovalinViolinProcessor::openAudioSettingsDialog() const
{
    // Does nothing when no function was given.
    if (openAudioSettings)
        openAudioSettings();
}

//==============================================================================
void TovalinViolinProcessor::prepareToPlay (double sampleRate, int)
{
    // Neither plug-in wrapper lets a processor refuse a host's rate, so a rate
    // the engine is not built for (no number, or far outside any sound card's)
    // leaves the instrument without an engine, silent, until the host prepares
    // it at a supported rate. The old engine would play at the wrong rate.
    if (! isSupportedSampleRate (sampleRate))
    {
        engine.reset();
        return;
    }

    // The new engine is built completely before it replaces the old one: if
    // memory runs out, the old engine keeps playing.
    EnginePointer fresh (createEngine (sampleRate));

    // A null engine from createEngine leaves the current engine in place.
    if (fresh == nullptr)
        return;

    engine = std::move (fresh);

    // The fresh engine starts from the current parameter values instead of waiting for the next
    // block.
    ParameterSnapshot snapshot;
    readParameters (snapshot);
    engine->setParameters (snapshot);

    // Moving the remembered wheel values away from the current ones lets the sync below see a
    // change and send both wheels to the new engine.
    lastModWheel = -1.0f;
    lastPitchBend = -2.0f;
    syncControllerParameters();
}

void TovalinViolinProcessor::readParameters (ParameterSnapshot& s) const noexcept
{
    // Indexes snapshotValues by the enum, so a wrong order there feeds values to the wrong field.
    const auto value = [this] (SnapshotParameter p) { return snapshotValues[p]->load(); };

    s.a4 = value (a4Value);
    const float grit = value (gritValue);
    // One grit value drives three engine values, roughness, wobble and bite, each through its own
    // mapping.
    s.gritRoughness = roughnessFromGrit (grit);
    s.gritWobble = wobbleFromGrit (grit);
    s.bowWeight = value (toneValue);
    s.gritBite = biteFromGrit (grit);
    s.vibratoDepth = value (vibratoValue);
    s.vibratoRate = value (vibRateValue);
    s.vibratoDelay = value (vibDelayValue);
    s.reverbAmount = value (reverbValue);
    s.roomSize = value (roomValue);
    // Balance acts as a switch: it is on above 0.5 and off at 0.5 or below.
    s.stringBalance = value (balanceValue) > 0.5f;
    s.glideMs = value (glideValue);
    s.attackScale = value (attackValue);
    s.releaseScale = value (releaseValue);
    s.velocityCurve = value (velCurveValue);
    s.volumeDb = value (volumeValue);
    s.bassDb = value (eqLowValue);
    s.trebleDb = value (eqHighValue);
    s.bendRange = value (bendRangeValue);
    s.mpeBendRange = value (mpeBendRangeValue);
    s.sympatheticResonance = value (sympathyValue);
    s.contactPoint = value (contactValue);
    // Choice parameters arrive as floats and are rounded to an item index, so 1.9999 gives 2.
    s.bowControl = nearestInt (value (bowControlValue));
    s.stringChoice = nearestInt (value (stringValue));
    s.articulation = nearestInt (value (articulationValue));
    s.stringMaterial = nearestInt (value (toneTestValue));
    s.body = nearestInt (value (woodToneValue));
    // Inverted: a bowing value of 0.25 gives an ideal cycle of 0.75.
    s.idealCycle = 1.0f - value (bowingValue);
}

//==============================================================================
void TovalinViolinProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    // Cleared first, so every early return leaves silence instead of stale samples.
    buffer.clear();

    // Rendering needs a left and a right channel.
    if (engine == nullptr || buffer.getNumChannels() < 2)
        return;

    ParameterSnapshot snapshot;
    readParameters (snapshot);
    engine->setParameters (snapshot);

    // Notes from the editor's keyboards come before the host's events.
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // All ready notes are taken at once; the ring buffer hands them over in up to two ranges when
    // they wrap past its end.
    keyboardNoteFifo.prepareToRead (keyboardNoteFifo.getNumReady(), start1, size1, start2, size2);

    const auto handleQueued = [this] (const KeyboardNote& queued)
    {
        // The note is masked into 0 to 127, so 130 becomes 2.
        const int note = queued.note & 0x7F;

        if (queued.velocity > 0.0f)
        {
            // A velocity of 0.5 gives 63.5, which rounds to 64; anything at 1 or above gives 127.
            const float scaled = juce::jlimit (0.0f, 127.0f, queued.velocity * 127.0f);
            const int velocity = static_cast<int> (std::nearbyint (scaled));
            handleMidiMessage (juce::MidiMessage (0x90, note, velocity, 0.0));
        }
        else
        {
            // A velocity of zero or below becomes a note-off.
            handleMidiMessage (juce::MidiMessage (0x80, note, 0, 0.0));
        }
    };

    for (int i = 0; i < size1; ++i)
        handleQueued (keyboardNoteSlots[start1 + i]);
    for (int i = 0; i < size2; ++i)
        handleQueued (keyboardNoteSlots[start2 + i]);

    // The slots are released only after both ranges have been handled, so the writer cannot
    // overwrite a note that is still being read.
    keyboardNoteFifo.finishedRead (size1 + size2);

    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const int numSamples = buffer.getNumSamples();

    // Synced before any rendering, so the whole block starts from the current wheel positions.
    syncControllerParameters();

    int rendered = 0;

    for (const auto event : midi)
    {
        // A position past the end is clamped: with 512 samples, an event at 600 is handled after
        // all 512 have been rendered.
        const int position = juce::jlimit (0, numSamples, event.samplePosition);

        // Events that share a position render nothing between them.
        if (position > rendered)
        {
            renderBlock (left + rendered, right + rendered, position - rendered);
            rendered = position;
        }

        // The raw bytes go straight to the note handling: no message object
        // is built, so even a long system-exclusive event allocates nothing.
        engine->handleMidi (event.data, event.numBytes, isStandardMidiMode(), live);
    }

    if (rendered < numSamples)
        renderBlock (left + rendered, right + rendered, numSamples - rendered);

    // Meters are published once per block, after the last slice.
    engine->publishMeters (live);
}

void TovalinViolinProcessor::handleMidiMessage (const juce::MidiMessage& message) noexcept
{
    engine->handleMidi (message.getRawData(), message.getRawDataSize(), isStandardMidiMode(), live);
}

bool TovalinViolinProcessor::isStandardMidiMode() const noexcept
{
    // A rounded value of 0 selects the other mode; any other value selects standard MIDI.
    return nearestInt (midiModeValue->load()) != 0;
}

void TovalinViolinProcessor::renderBlock (float* left, float* right, int numSamples) noexcept
{
    engine->renderBlock (left, right, numSamples);
}

void TovalinViolinProcessor::syncControllerParameters() noexcept
{
    const float m = modWheelValue->load();
    const float b = pitchBendValue->load();

    // The threshold keeps the engine and the shared wheel values from being updated when nothing
    // has moved.
    if (std::abs (m - lastModWheel) > 1.0e-6f)
    {
        lastModWheel = m;
        engine->setModWheel (m);
        live.wheelValues[0].store (m);
    }

    if (std::abs (b - lastPitchBend) > 1.0e-6f)
    {
        lastPitchBend = b;
        engine->setPitchBend (b);
        live.wheelValues[1].store (b);
    }
}

void TovalinViolinProcessor::pushKeyboardNote (int32_t note, float velocity) noexcept
{
    // When the queue is full the note is dropped instead of waiting.
    if (keyboardNoteFifo.getFreeSpace() < 1)
        return;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    keyboardNoteFifo.prepareToWrite (1, start1, size1, start2, size2);

    if (size1 + size2 < 1)
        return;

    // The single slot is in whichever range received the space.
    auto& slot = keyboardNoteSlots[size1 > 0 ? start1 : start2];
    slot.note = note;
    slot.velocity = velocity;
    keyboardNoteFifo.finishedWrite (1);
}

} // namespace tovalin

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host's entry point; the host owns the processor it returns.
    return new tovalin::TovalinViolinProcessor (tovalin::instrumentDataFolder());
}
