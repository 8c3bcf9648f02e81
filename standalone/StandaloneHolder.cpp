#include "standalone/StandaloneHolder.h"

#include "processor/TovalinViolinProcessor.h"

namespace tovalin::gui
{

StandaloneHolder::StandaloneHolder (juce::PropertySet& settingsToUse, PluginCreatedCallback onPluginCreated)
    : juce::StandalonePluginHolder (&settingsToUse, false, {}, nullptr, {}, true),
      pluginCreatedCallback (std::move (onPluginCreated))
{
    // The base constructor created the first processor with its own
    // createPlugin (virtual calls do not reach a derived class from there),
    // opened the audio and restored the saved state.
    if (pluginCreatedCallback)
        pluginCreatedCallback (*this, true);
}

StandaloneHolder::~StandaloneHolder() = default;

void StandaloneHolder::createPlugin()
{
    juce::StandalonePluginHolder::createPlugin();

    if (pluginCreatedCallback)
        pluginCreatedCallback (*this, false);
}

void attachStandaloneAudio (juce::StandalonePluginHolder& holder, TovalinViolinProcessor& processor)
{
    auto& deviceManager = holder.deviceManager;

    // The saved set-up may name no output, or one that failed to open: the
    // instrument should still sound. If the default cannot be opened either,
    // the settings page says "No output" and offers the dialog.
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        deviceManager.initialiseWithDefaultDevices (0, 2);

    // The holder owns the processor, so the action never outlives the holder.
    processor.setStandaloneAudio (&deviceManager, [&holder] { holder.showAudioSettingsDialog(); });
}

} // namespace tovalin::gui
