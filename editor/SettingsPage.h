#pragma once

#include "editor/AudioOutputSelector.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tovalin
{
class TovalinViolinProcessor;

// The editor's second view, over the middle of the main page: in three
// columns, the parameters that have no control on the main page, and in the
// standalone program the output device.
class SettingsPage : public juce::Component,
                     private juce::Value::Listener
{
public:
    explicit SettingsPage (TovalinViolinProcessor& processor);
    ~SettingsPage() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // One parameter's row: a choice box beside its label, or a slim slider
    // under it with the value text on the right.
    struct SettingsRow
    {
        int column = 0;
        juce::String label;
        juce::Slider slider;
        juce::ComboBox box;
        bool isChoice = false;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> sliderAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> boxAttachment;
    };

    void add (TovalinViolinProcessor& processor, int column, const char* parameterId, const juce::String& label);

    // The width of a column and its left edge.
    int columnWidth() const noexcept;
    int columnX (int column) const noexcept;

    // Calls the function with every row and its place within its column.
    template <typename Function>
    void forEachRow (Function&& function);

    void valueChanged (juce::Value&) override { repaint(); }

    std::unique_ptr<gui::AudioOutputSelector> outputSelector;
    std::vector<std::unique_ptr<SettingsRow>> rows;

    // The standalone program's notice (empty in a host): drawn at the foot
    // of the page while it holds a text.
    juce::Value notice;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPage)
};

} // namespace tovalin
