#pragma once

#include "engine/LiveState.h"
#include "engine/ViolinEngine.h"
#include "processor/PresetLibrary.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace tovalin
{
namespace test
{
struct ProcessorAccess;
}

// One note from the editor's keyboards, queued for the audio thread.
struct KeyboardNote
{
    int32_t note = 0;
    float velocity = 0.0f; // 0 or below: note off
};

// The key of the current preset. Some hosts save and restore the state on a
// thread other than the message thread, so the text is only ever copied in or
// out under a short lock; the audio thread never touches it.
class PresetKeyText
{
public:
    std::string get() const
    {
        const std::lock_guard<std::mutex> hold (lock);
        return text;
    }

    void set (std::string newText)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            text.swap (newText);
        }
        // The old text is freed here, outside the lock.
    }

    operator std::string() const { return get(); }

private:
    mutable std::mutex lock;
    std::string text;
};

// The instrument as every host sees it: parameters, presets, saved state, the
// synthesis engine and the live state that the editor polls.
class TovalinViolinProcessor : public juce::AudioProcessor,
                               public juce::AudioProcessorValueTreeState::Listener,
                               private juce::Timer
{
public:
    explicit TovalinViolinProcessor (juce::File dataFolder);
    ~TovalinViolinProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool supportsMPE() const override;
    void reset() override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& name) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // What setStateInformation does, saying whether the data held a state of
    // this instrument that it took; when not, nothing changed.
    bool restoreState (const void* data, int sizeInBytes);
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    // The editor's and the standalone application's side of the processor,
    // on the message thread unless noted. Through it they read the live state
    // and the preset bookkeeping, set the few editor settings that are saved
    // with the state, and reach the parameters; nothing here hands out the
    // engine or anything else the audio thread writes.

    // What the audio thread publishes: read-only, from any thread.
    const LiveState& getLiveState() const noexcept { return live; }

    // The parameters, by identifier: attachments, look-ups, gestures.
    juce::AudioProcessorValueTreeState& getParameterTree() noexcept { return parameters; }
    const juce::AudioProcessorValueTreeState& getParameterTree() const noexcept { return parameters; }

    const PresetLibrary& getPresetLibrary() const noexcept { return presetLibrary; }
    void applyPreset (const Preset& preset);
    void stepPreset (int delta); // -1 previous, +1 next, wrapping at both ends
    std::string getCurrentPresetKey() const { return currentPresetKey.get(); }
    bool isPresetModified() const noexcept { return presetDirty.load(); }

    // Called after every preset application, state load and first edit after
    // a clean preset, always on the message thread; the editor sets it when it
    // opens and clears it (with an empty function) when it closes.
    void setPresetChangedCallback (std::function<void()> callback);

    // The editor's scale, kept between 0.75 and 2 (saved as "uiScale"); any thread.
    float getEditorScale() const noexcept { return uiScale.load(); }
    void setEditorScale (float scale) noexcept;

    // Whether the editor shows its keyboard strip (saved as "showKeys"); any thread.
    bool isKeyboardShown() const noexcept { return showKeys.load(); }
    void setKeyboardShown (bool shown) noexcept { showKeys.store (shown); }

    // Notes from the editor's keyboards; a note that finds the queue full is dropped.
    void pushKeyboardNote (int32_t note, float velocity) noexcept;

    // Set by the standalone application only: its audio device manager
    // (borrowed) and the action that opens its audio settings dialog.
    void setStandaloneAudio (juce::AudioDeviceManager* deviceManager, std::function<void()> openSettings);
    juce::AudioDeviceManager* getStandaloneDeviceManager() const noexcept { return standaloneDeviceManager; }
    void openAudioSettingsDialog() const;

    // Set by the standalone application only: one line that the settings
    // page shows while it is not empty (that the settings cannot be saved,
    // and why). The page follows its changes.
    void setStandaloneNotice (const juce::String& text) { standaloneNotice.setValue (text); }
    juce::Value& getStandaloneNotice() noexcept { return standaloneNotice; }

    //==============================================================================
    // For tests and tools that measure the engine: never used by the editor.
    const ViolinEngine* getEngine() const noexcept { return engine.get(); }

private:
    std::function<void()> onPresetChanged;
    juce::AudioProcessorValueTreeState parameters;
    PresetLibrary presetLibrary;
    std::atomic<float> uiScale { 0.8f };
    std::atomic<bool> showKeys { true };
    LiveState live; // held notes, note events, string levels, active string, last note, bow direction, wheels
    juce::AudioDeviceManager* standaloneDeviceManager = nullptr;
    std::function<void()> openAudioSettings;
    juce::Value standaloneNotice { juce::var (juce::String()) };

    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    void syncControllerParameters() noexcept;
    void handleMidiMessage (const juce::MidiMessage& message) noexcept;
    bool isStandardMidiMode() const noexcept;
    void readParameters (ParameterSnapshot& snapshot) const noexcept;
    void renderBlock (float* left, float* right, int numSamples) noexcept;

    // The raw values of the parameters that every block's snapshot reads,
    // looked up by identifier once, at construction.
    std::atomic<float>* snapshotValues[26] = {};

    std::atomic<float>* modWheelValue = nullptr;
    std::atomic<float>* pitchBendValue = nullptr;
    std::atomic<float>* midiModeValue = nullptr;
    float lastModWheel = -1.0f;
    float lastPitchBend = -2.0f;

    static constexpr int keyboardQueueSize = 64;
    juce::AbstractFifo keyboardNoteFifo { keyboardQueueSize };
    KeyboardNote keyboardNoteSlots[keyboardQueueSize] {};

    PresetKeyText currentPresetKey;
    std::atomic<bool> presetDirty { false };

    // The first edit after a clean preset may come from the audio thread, and
    // a host may restore a state on a thread of its own; neither may post to
    // the message thread (on Linux that locks, allocates and writes to a
    // pipe). They raise this flag instead, which a timer on the message thread
    // polls while a preset-changed callback is installed.
    std::atomic<bool> presetChangePending { false };
    static constexpr int presetChangePollMilliseconds = 10;
    void timerCallback() override;

    // Parameters that a restored state without a value for them sets back to
    // their defaults, so that states saved before these parameters existed
    // load as they sounded then.
    static constexpr const char* legacyResetIds[] = { "bowing", "players", "spread", "wood_tone", "tone_test" };

    std::atomic<bool> applyingState { false };
    EnginePointer engine;

    friend struct test::ProcessorAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TovalinViolinProcessor)
};

} // namespace tovalin
