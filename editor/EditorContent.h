#pragma once

#include "editor/ComputerKeyboard.h"
#include "editor/EditorKeyboardFocus.h"
#include "editor/HeldNotesGuard.h"
#include "editor/ModControl.h"
#include "editor/RangeKeyboard.h"
#include "editor/SettingsPage.h"
#include "editor/StringView.h"
#include "editor/ViolinLook.h"
#include "editor/Wheel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tovalin
{
class TovalinViolinProcessor;

// The editor's one page, laid out once on a canvas 1000 pixels wide and 664
// high (760 with the keyboard strip); the editor shows it scaled. It owns the
// look, every control, the settings page and the keyboard strip, and binds
// the controls to the parameters by identifier.
class EditorContent : public juce::Component
{
public:
    static constexpr int canvasWidth = 1000;
    static constexpr int shortHeight = 664;
    static constexpr int tallHeight = 760;

    // The band behind the bowing panel, the mod control and the string view,
    // painted by the page and cached as an image.
    class ArtBand : public juce::Component
    {
    public:
        std::function<void (juce::Graphics&)> paintFunction;

        void paint (juce::Graphics& g) override;
    };

    explicit EditorContent (TovalinViolinProcessor& processor);
    ~EditorContent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Shows or hides the keyboard strip: the page becomes 760 or 664 high and
    // the choice is kept in the processor.
    void setKeyboardVisible (bool show);

    // Computer-keyboard playing, in the standalone program only: the playing
    // keys, octave and velocity keys, and releasing held notes with the focus.
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;

    // Shows the current preset's name, marked " *" while it is modified.
    void updatePresetName();

    // Called after the page height changed; the editor rescales itself here.
    std::function<void()> onHeightChanged;

private:
    struct LargeKnob
    {
        juce::Slider slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        juce::String title, lowLabel, highLabel;
    };

    struct SmallKnob
    {
        juce::Slider slider;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;
        juce::String caption;
    };

    // The constructor's phases, each adding its children in the page's order.
    void addLargeKnobs();
    void addBowControls();
    void addArticulationButtons();
    void addArtBand();
    void addPresetBar();
    void addPageButtons();
    void addHiddenPanels();

    void addLargeKnob (const char* parameterId, const char* title, const char* lowLabel, const char* highLabel,
                       const char* tooltip);
    void addSmallKnob (const char* parameterId);
    void onArticulationClicked (int index);
    void onArticulationChanged (float value);
    void onSettingsToggle();
    void paintArtBand (juce::Graphics& g);
    void paintSettingsIcon (juce::Graphics& g);
    void paintKeyboardIcon (juce::Graphics& g);
    void paintKnobCaptions (juce::Graphics& g);

    TovalinViolinProcessor& processor;
    ViolinLook look;
    juce::Image artwork;

    std::vector<std::unique_ptr<LargeKnob>> largeKnobs;
    juce::Slider bowingSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> bowingAttachment;
    juce::ComboBox bowControlBox;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> bowControlAttachment;
    std::array<juce::TextButton, 3> articulationButtons;
    std::unique_ptr<juce::ParameterAttachment> articulationAttachment;
    ModControl modControl;
    juce::TooltipWindow tooltipWindow;
    ArtBand artBand;
    StringView stringView;
    Wheel pitchWheel;
    Wheel modWheel;
    std::vector<std::unique_ptr<SmallKnob>> smallKnobs;
    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton settingsButton;
    juce::TextButton keyboardButton;
    juce::TextButton presetButton;
    juce::Label presetLabel;
    SettingsPage settingsPage;
    juce::MidiKeyboardState keyboardState;
    RangeKeyboard onScreenKeyboard;
    bool computerKeyboardEnabled = false;
    ComputerKeyboard computerKeyboard;
    gui::EditorKeyboardFocus keyboardFocus;
    gui::HeldNotesGuard heldNotesGuard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorContent)
};

} // namespace tovalin
