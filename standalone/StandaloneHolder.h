#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>

namespace tovalin
{
class TovalinViolinProcessor;

namespace gui
{

// JUCE's standalone holder (processor, audio device manager, audio player,
// MIDI inputs), which reports every processor it creates: the first one at
// the end of its constructor, and each one that replaces it (as after
// "Reset to default state").
class StandaloneHolder : public juce::StandalonePluginHolder
{
public:
    using PluginCreatedCallback = std::function<void (juce::StandalonePluginHolder&, bool firstTime)>;

    // The settings stay the caller's. MIDI inputs are opened as they appear.
    StandaloneHolder (juce::PropertySet& settingsToUse, PluginCreatedCallback onPluginCreated);
    ~StandaloneHolder() override;

    void createPlugin() override;

private:
    PluginCreatedCallback pluginCreatedCallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneHolder)
};

// Connects the processor to the holder's audio: opens the default output
// (two channels, no inputs) when no device is open, and hands the processor
// the device manager and an action that opens the audio settings dialog.
void attachStandaloneAudio (juce::StandalonePluginHolder& holder, TovalinViolinProcessor& processor);

} // namespace gui
} // namespace tovalin
