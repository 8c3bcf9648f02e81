#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tovalin::gui
{

// The standalone program's output choice: the outputs of the current audio
// device type, the one that is open selected, and a last item that opens the
// full audio settings. It follows every change of the device manager.
class AudioOutputSelector : public juce::Component,
                            public juce::ChangeListener
{
public:
    static constexpr int moreSettingsId = 1000;

    AudioOutputSelector (juce::AudioDeviceManager& deviceManager, std::function<void()> openSettings);
    ~AudioOutputSelector() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    // Lists the outputs again and selects the open one.
    void refresh();

private:
    void onDeviceChosen();

    juce::AudioDeviceManager& deviceManager;
    std::function<void()> openSettings;
    juce::ComboBox box;
    juce::Label heading;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioOutputSelector)
};

} // namespace tovalin::gui
