#include "editor/EditorContent.h"

#include "editor/Fonts.h"
#include "editor/PresetMenu.h"
#include "processor/TovalinViolinProcessor.h"

#include "QuillmereBinaryData.h"

namespace tovalin
{
namespace
{
// The strip under the large knobs where their value texts are painted.
const juce::Rectangle<int> knobValueStrip (0, 614, 1000, 60);

// The bowing panel, repainted when the articulation changes.
const juce::Rectangle<int> bowingPanel (40, 100, 330, 236);

juce::String parameterName (TovalinViolinProcessor& processor, const char* parameterId)
{
    auto* parameter = processor.getParameterTree().getParameter (parameterId);
    jassert (parameter != nullptr);
    return parameter != nullptr ? parameter->getName (32) : juce::String();
}

void setUpValueBubble (juce::Slider& slider, juce::Component& page)
{
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setPopupDisplayEnabled (true, true, &page, 2000);
}
} // namespace

void EditorContent::ArtBand::paint (juce::Graphics& g)
{
    if (paintFunction)
        paintFunction (g);
}

//==============================================================================
EditorContent::EditorContent (TovalinViolinProcessor& p)
    : processor (p),
      artwork (juce::ImageCache::getFromMemory (QuillmereBinaryData::artwork_jpg, QuillmereBinaryData::artwork_jpgSize)),
      modControl (p),
      tooltipWindow (this, 500),
      stringView (p),
      pitchWheel (p, "pitch_bend", true),
      modWheel (p, "mod_wheel", false),
      settingsPage (p),
      onScreenKeyboard (p, keyboardState),
      computerKeyboardEnabled (p.wrapperType == juce::AudioProcessor::wrapperType_Standalone),
      keyboardFocus (*this),
      heldNotesGuard (*this, keyboardState, computerKeyboard)
{
    computerKeyboard.state = &keyboardState;
    auto& tree = processor.getParameterTree();

    setLookAndFeel (&look);

    addLargeKnob ("contact", "COLOUR", "SWEET", "BRIGHT",
                  "Where the bow meets the string (Contact): near the fingerboard is sweet, near the bridge is bright");
    addLargeKnob ("vibrato", "VIBRATO", "STILL", "WIDE", "How much vibrato the left hand adds");
    addLargeKnob ("glide", "GLIDE", "FINGERED", "SLIDE", "Legato notes slide into each other");
    addLargeKnob ("reverb", "REVERB", "DRY", "WET", "The room around the violin");

    bowingSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    setUpValueBubble (bowingSlider, *this);
    bowingSlider.setTitle ("Bowing");
    bowingAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, "bowing", bowingSlider);
    bowingSlider.setDoubleClickReturnValue (true, 0.0);
    addAndMakeVisible (bowingSlider);

    if (auto* bowControl = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter ("bow_control")))
        bowControlBox.addItemList (bowControl->choices, 1);
    bowControlBox.setTitle ("Bow Control");
    bowControlBox.setTooltip ("What moves the bow: with a velocity-sensitive keyboard, choose Velocity");
    bowControlAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, "bow_control",
                                                                                                      bowControlBox);
    addAndMakeVisible (bowControlBox);

    articulationAttachment = std::make_unique<juce::ParameterAttachment> (
        *tree.getParameter ("articulation"), [this] (float value) { onArticulationChanged (value); }, nullptr);

    const char* const articulationNames[] = { "Arco", "Pizzicato", "Harmonics" };
    for (int i = 0; i < 3; ++i)
    {
        auto& button = articulationButtons[(size_t) i];
        button.setButtonText (articulationNames[i]);
        button.setClickingTogglesState (false);
        button.getProperties().set ("pill", true);
        button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff4e6cf));
        button.onClick = [this, i] { onArticulationClicked (i); };
        addAndMakeVisible (button);
    }
    articulationAttachment->sendInitialUpdate();

    artBand.setInterceptsMouseClicks (false, false);
    artBand.setBufferedToImage (true);
    addAndMakeVisible (artBand);
    artBand.toBack();

    addAndMakeVisible (stringView);

    addSmallKnob ("volume");

    presetLabel.setJustificationType (juce::Justification::centred);
    presetLabel.setFont (font (16.0f, 1));
    presetLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe9dcc8));
    presetLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (presetLabel);

    presetButton.getProperties().set ("menuLook", true);
    presetButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    presetButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00000000));
    presetButton.setTitle ("Presets");
    presetButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    gui::setUpPresetMenu (processor, presetButton);
    addAndMakeVisible (presetButton);

    prevButton.onClick = [this] { processor.stepPreset (-1); };
    nextButton.onClick = [this] { processor.stepPreset (+1); };

    settingsButton.setClickingTogglesState (true);
    settingsButton.setTitle ("Settings");
    settingsButton.onClick = [this] { onSettingsToggle(); };

    keyboardButton.setClickingTogglesState (true);
    keyboardButton.setTitle ("Keyboard");
    keyboardButton.setTooltip ("Show or hide the keyboard");
    keyboardButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00000000));
    keyboardButton.onClick = [this] { setKeyboardVisible (keyboardButton.getToggleState()); };

    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (settingsButton);
    addAndMakeVisible (keyboardButton);

    addChildComponent (settingsPage);
    addChildComponent (onScreenKeyboard);
    addChildComponent (pitchWheel);
    addChildComponent (modWheel);
    addAndMakeVisible (modControl);

    updatePresetName();

    setSize (canvasWidth, shortHeight);
    setKeyboardVisible (processor.isKeyboardShown());
}

EditorContent::~EditorContent()
{
    computerKeyboard.releaseAll();
    setLookAndFeel (nullptr);
}

void EditorContent::addLargeKnob (const char* parameterId, const char* title, const char* lowLabel,
                                  const char* highLabel, const char* tooltip)
{
    auto knob = std::make_unique<LargeKnob>();
    auto& slider = knob->slider;

    slider.setComponentID (parameterId);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setUpValueBubble (slider, *this);
    slider.setTitle (parameterName (processor, parameterId));
    slider.setTooltip (tooltip);
    knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.getParameterTree(), parameterId, slider);
    // The attachment offers a double-click reset; the knobs have none.
    slider.setDoubleClickReturnValue (false, 0.0);
    slider.onValueChange = [this] { repaint (knobValueStrip.getIntersection (getLocalBounds())); };

    knob->title = title;
    knob->lowLabel = lowLabel;
    knob->highLabel = highLabel;

    addAndMakeVisible (slider);
    largeKnobs.push_back (std::move (knob));
}

void EditorContent::addSmallKnob (const char* parameterId)
{
    auto knob = std::make_unique<SmallKnob>();
    auto& slider = knob->slider;

    slider.setComponentID (parameterId);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setUpValueBubble (slider, *this);
    knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.getParameterTree(), parameterId, slider);
    slider.setDoubleClickReturnValue (false, 0.0);
    knob->caption = (juce::String (parameterId) == "volume" ? juce::String ("Master")
                                                             : parameterName (processor, parameterId))
                        .toUpperCase();

    addAndMakeVisible (slider);
    smallKnobs.push_back (std::move (knob));
}

//==============================================================================
void EditorContent::resized()
{
    prevButton.setBounds (346, 16, 28, 28);
    nextButton.setBounds (626, 16, 28, 28);
    presetLabel.setBounds (380, 13, 240, 34);
    presetButton.setBounds (presetLabel.getBounds());
    settingsButton.setBounds (940, 12, 36, 36);

    const int n = (int) largeKnobs.size();
    const int column = n > 0 ? canvasWidth / n : canvasWidth;
    for (int i = 0; i < n; ++i)
        largeKnobs[(size_t) i]->slider.setBounds (column / 2 - 62 + i * column, 468, 124, 124);

    settingsPage.setBounds (0, 60, 1000, 404);
    keyboardButton.setBounds (6, 624, 40, 30);
    pitchWheel.setBounds (20, 668, 48, 78);
    modWheel.setBounds (68, 668, 48, 78);

    onScreenKeyboard.setBounds (124, 668, 846, 78);
    if (onScreenKeyboard.getKeyWidth() != 18.8f)
        onScreenKeyboard.setKeyWidth (18.8f);

    bowingSlider.setBounds (58, 138, 294, 32);
    bowControlBox.setBounds (62, 228, 286, 28);
    articulationButtons[0].setBounds (62, 290, 90, 28);
    articulationButtons[1].setBounds (160, 290, 90, 28);
    articulationButtons[2].setBounds (258, 290, 90, 28);
    modControl.setBounds (386, 100, 124, 236);
    stringView.setBounds (526, 100, 434, 236);
    artBand.setBounds (0, 60, 1000, 404);

    if (! smallKnobs.empty())
        smallKnobs.back()->slider.setBounds (888, 8, 36, 36);
}

//==============================================================================
void EditorContent::setKeyboardVisible (bool show)
{
    if (! show)
        computerKeyboard.releaseAll();

    processor.setKeyboardShown (show);
    keyboardButton.setToggleState (show, juce::dontSendNotification);
    onScreenKeyboard.setVisible (show);
    setSize (canvasWidth, show ? tallHeight : shortHeight);
    pitchWheel.setVisible (show);
    modWheel.setVisible (show);

    if (onHeightChanged)
        onHeightChanged();
}

void EditorContent::updatePresetName()
{
    const juce::String key (juce::CharPointer_UTF8 (processor.getCurrentPresetKey().c_str()));
    auto name = key.fromFirstOccurrenceOf ("/", false, false);

    if (name.isEmpty())
        name = "Init";

    if (processor.isPresetModified())
        name << " *";

    presetLabel.setText (name, juce::dontSendNotification);
}

//==============================================================================
void EditorContent::onArticulationClicked (int index)
{
    articulationAttachment->setValueAsCompleteGesture ((float) index);
}

void EditorContent::onArticulationChanged (float value)
{
    const int n = juce::roundToInt (value);

    for (int i = 0; i < 3; ++i)
        articulationButtons[(size_t) i].setToggleState (n == i, juce::dontSendNotification);

    repaint (bowingPanel);
}

void EditorContent::onSettingsToggle()
{
    const bool on = settingsButton.getToggleState();

    settingsPage.setVisible (on);

    for (juce::Component* c : { static_cast<juce::Component*> (&bowingSlider), static_cast<juce::Component*> (&bowControlBox),
                                static_cast<juce::Component*> (&articulationButtons[0]),
                                static_cast<juce::Component*> (&articulationButtons[1]),
                                static_cast<juce::Component*> (&articulationButtons[2]),
                                static_cast<juce::Component*> (&stringView), static_cast<juce::Component*> (&modControl) })
        c->setVisible (! on);

    for (auto& knob : smallKnobs)
        knob->slider.setVisible (! on || knob->slider.getComponentID() == "volume");

    settingsButton.setToggleState (on, juce::dontSendNotification);
    artBand.repaint();
    repaint();
}

} // namespace tovalin
