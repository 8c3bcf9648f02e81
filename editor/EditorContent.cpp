/*
 * Builds and lays out the instrument's page on a fixed canvas: large knobs, bow and articulation
 * controls, the preset bar, a settings page and an optional keyboard strip, each bound to
 * processor parameters through attachments. paint draws the header, captions and icons directly on
 * the page, while a buffered art band behind the controls draws the picture and the panel frames,
 * at the same fixed coordinates that resized uses. Showing the keyboard switches the page between
 * its short and tall heights and calls onHeightChanged. In the standalone program, key presses and
 * focus changes drive a ComputerKeyboard that plays into the page's keyboard state.
 */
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

// The preset name between the two arrows; the menu's button covers it.
const juce::Rectangle<int> presetNameArea (380, 13, 240, 34);

// "REVERB" becomes "R E V E R B".
juce::String spacedOut (const juce::String& text)
{
    juce::String spaced;
    for (auto c : text)
        spaced << juce::String::charToString (c) << " ";
    // trim removes only the space left after the last character.
    return spaced.trim();
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Font f,
               juce::uint32 colour, juce::Justification justification)
{
    g.setColour (juce::Colour (colour));
    g.setFont (f);
    g.drawText (text, area, justification, true);
}

juce::String parameterName (TovalinViolinProcessor& processor, const char* parameterId)
{
    auto* parameter = processor.getParameterTree().getParameter (parameterId);
    jassert (parameter != nullptr);
    // Names are cut to at most 32 characters; a missing id asserts in debug builds and gives an
    // empty name otherwise.
    return parameter != nullptr ? parameter->getName (32) : juce::String();
}

void setUpValueBubble (juce::Slider& slider, juce::Component& page)
{
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // The value bubble is shown on the page both while dragging and on hover, and goes away 2000
    // ms after a hover.
    slider.setPopupDisplayEnabled (true, true, &page, 2000);
}
} // namespace

// With no paintFunction set, the band draws nothing.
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
    // This is set before any key event can reach the computer keyboard, which plays into the same
    // state that the on-screen keyboard uses.
    computerKeyboard.state = &keyboardState;

    // Cleared again in the destructor, before look is destroyed.
    setLookAndFeel (&look);

    // The children in the order the page's focus and layering rely on.
    addLargeKnobs();
    addBowControls();
    addArticulationButtons();
    addArtBand();
    addAndMakeVisible (stringView);
    addSmallKnob ("volume");
    addPresetBar();
    addPageButtons();
    addHiddenPanels();
    addAndMakeVisible (modControl);

    keyboardFocus.configure (computerKeyboardEnabled);

    updatePresetName();

    // The page starts short; setKeyboardVisible then chooses short or tall from the processor's
    // stored choice and tells the owner.
    setSize (canvasWidth, shortHeight);
    setKeyboardVisible (processor.isKeyboardShown());
}

void EditorContent::addLargeKnobs()
{
    addLargeKnob ("contact", "COLOUR", "SWEET", "BRIGHT",
                  "Where the bow meets the string (Contact): near the fingerboard is sweet, near the bridge is bright");
    addLargeKnob ("vibrato", "VIBRATO", "STILL", "WIDE", "How much vibrato the left hand adds");
    addLargeKnob ("glide", "GLIDE", "FINGERED", "SLIDE", "Legato notes slide into each other");
    addLargeKnob ("reverb", "REVERB", "DRY", "WET", "The room around the violin");
}

void EditorContent::addBowControls()
{
    auto& tree = processor.getParameterTree();

    bowingSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    setUpValueBubble (bowingSlider, *this);
    bowingSlider.setTitle ("Bowing");
    // The attachment sets up its own double-click reset, so the line after it has to come later to
    // make double-click return to 0.
    bowingAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (tree, "bowing", bowingSlider);
    bowingSlider.setDoubleClickReturnValue (true, 0.0);
    addAndMakeVisible (bowingSlider);

    // Items get ids 1, 2, … in choice order, matching how the ComboBoxAttachment maps a choice
    // index to an id; a parameter that isn't a choice leaves the box empty.
    if (auto* bowControl = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter ("bow_control")))
        bowControlBox.addItemList (bowControl->choices, 1);
    bowControlBox.setTitle ("Bow Control");
    bowControlBox.setTooltip ("What moves the bow: with a velocity-sensitive keyboard, choose Velocity");
    bowControlAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (tree, "bow_control",
                                                                                                      bowControlBox);
    addAndMakeVisible (bowControlBox);
}

void EditorContent::addArticulationButtons()
{
    auto& tree = processor.getParameterTree();

    // The attachment calls onArticulationChanged on each parameter change; the buttons only send
    // gestures and never toggle themselves, so their lit state follows the parameter.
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
    // Runs onArticulationChanged once with the current value, after all three buttons are set up,
    // so the right one is lit from the start.
    articulationAttachment->sendInitialUpdate();
}

// At the back of the page, and it takes no clicks.
void EditorContent::addArtBand()
{
    artBand.paintFunction = [this] (juce::Graphics& g) { paintArtBand (g); };
    artBand.setInterceptsMouseClicks (false, false);
    // Cached as an image: the band is drawn again only on its own repaint, so anything it paints
    // that depends on the settings page needs an explicit artBand.repaint.
    artBand.setBufferedToImage (true);
    addAndMakeVisible (artBand);
    // Behind every other child, so the controls draw over the picture.
    artBand.toBack();
}

void EditorContent::addPresetBar()
{
    presetLabel.setJustificationType (juce::Justification::centred);
    presetLabel.setFont (font (16.0f, 1));
    presetLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe9dcc8));
    // Clicks fall through to presetButton, which lies over the label with transparent colours and
    // opens the menu.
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
}

// The preset steps, the settings toggle and the keyboard toggle.
void EditorContent::addPageButtons()
{
    settingsButton.setClickingTogglesState (true);
    settingsButton.setTitle ("Settings");
    settingsButton.onClick = [this] { onSettingsToggle(); };

    keyboardButton.setClickingTogglesState (true);
    keyboardButton.setTitle ("Keyboard");
    keyboardButton.setTooltip ("Show or hide the keyboard");
    keyboardButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00000000));
    // Clicking has already flipped the toggle by the time onClick runs, so the new state is the
    // one to show.
    keyboardButton.onClick = [this] { setKeyboardVisible (keyboardButton.getToggleState()); };

    addAndMakeVisible (prevButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (settingsButton);
    addAndMakeVisible (keyboardButton);
}

// The settings page and the keyboard strip, shown on request.
void EditorContent::addHiddenPanels()
{
    // addChildComponent adds these hidden; setKeyboardVisible and onSettingsToggle show them.
    addChildComponent (settingsPage);
    addChildComponent (onScreenKeyboard);
    addChildComponent (pitchWheel);
    addChildComponent (modWheel);
}

EditorContent::~EditorContent()
{
    // Notes still held from the computer keyboard are released so none stays on after the page
    // goes; the look-and-feel is dropped before the look member is destroyed.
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
    // The value texts are painted by the page, not by the slider, so each change repaints that
    // strip, clipped to the current page bounds.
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

    // The component id is the parameter id; paint and onSettingsToggle find the volume knob by it.
    slider.setComponentID (parameterId);
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setUpValueBubble (slider, *this);
    knob->attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processor.getParameterTree(), parameterId, slider);
    slider.setDoubleClickReturnValue (false, 0.0);
    // The volume knob is captioned MASTER; any other small knob uses its parameter's name,
    // upper-cased.
    knob->caption = (juce::String (parameterId) == "volume" ? juce::String ("Master")
                                                             : parameterName (processor, parameterId))
                        .toUpperCase();

    addAndMakeVisible (slider);
    smallKnobs.push_back (std::move (knob));
}

//==============================================================================
void EditorContent::paint (juce::Graphics& g)
{
    using R = juce::Rectangle<float>;
    const auto left = juce::Justification::centredLeft;

    g.fillAll (juce::Colour (0xff17110d));

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff221a14), 0.0f, 0.0f, juce::Colour (0xff15100c), 0.0f, 60.0f,
                                             false));
    g.fillRect (0, 0, 1000, 60);

    drawText (g, "Q U I L L M E R E", R (34, 9, 140, 13), font (10.0f, 2), 0xffd8a660, left);
    drawText (g, "V I O L I N", R (34, 23, 140, 27), font (22.0f, 0), 0xffd8a660, left);

    g.setColour (juce::Colour (0xff8e2a35));
    g.fillRect (0, 57, 1000, 2);
    g.setColour (juce::Colour (0x80d8a660));
    g.fillRect (0, 59, 1000, 1);

    // The preset pill behind the name and the two arrows, with its chevron.
    g.setColour (juce::Colour (0x4c000000));
    g.fillRoundedRectangle (R (340, 13, 320, 34), 17.0f);
    g.setColour (juce::Colour (0x4cd8a660));
    g.drawRoundedRectangle (R (340, 13, 320, 34), 17.0f, 1.0f);

    juce::Path chevron;
    chevron.startNewSubPath (599.5f, 28.0f);
    chevron.lineTo (604.0f, 32.5f);
    chevron.lineTo (608.5f, 28.0f);
    g.setColour (juce::Colour (0xd9d8a660));
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    drawText (g, "v1.0.0", R (190, 2, 140, 60), font (10.0f, 1), 0x8c9c8a74, left);

    paintSettingsIcon (g);

    for (auto& knob : smallKnobs)
    {
        // Only the volume knob gets a caption here, centred under it and reaching 20 px past it on
        // each side.
        if (knob->slider.getComponentID() != "volume")
            continue;

        const auto b = knob->slider.getBounds().toFloat();
        drawText (g, knob->caption, R (b.getX() - 20, b.getBottom() - 1, b.getWidth() + 40, 12), font (8.5f, 2),
                  0xff9c8a74, juce::Justification::centred);
    }

    paintKeyboardIcon (g);
    paintKnobCaptions (g);

    // The hint appears only in the standalone program with the keyboard strip open; at octave 4
    // and velocity step 5 it shows 4 and velocity 100.
    if (computerKeyboardEnabled && onScreenKeyboard.isVisible())
    {
        const auto hint = juce::String (juce::CharPointer_UTF8 ("Computer keyboard:  A W S E D \xe2\x80\xa6 play from C"))
                          + juce::String (computerKeyboard.octave)
                          + juce::String (juce::CharPointer_UTF8 ("   \xc2\xb7   Z X octave   \xc2\xb7   C V velocity "))
                          + juce::String (ComputerKeyboard::keyVelocities[computerKeyboard.velocityStep]);
        // Drawn inside the strip from y 744 to 760, which keyPressed repaints after a setting
        // change.
        drawText (g, hint, R (0, 745, 1000, 14), font (10.0f, 1), 0xcc9c8a74, juce::Justification::centred);
    }
}

void EditorContent::paintSettingsIcon (juce::Graphics& g)
{
    const auto b = settingsButton.getBounds().toFloat();
    // The gear sits 8 px inside each edge of the button: a 36 by 36 button gives inner 20, tooth
    // radius 10, root radius 7.2 and a hole 7 across; jmax keeps a tiny button from giving
    // negative sizes.
    const float inner = juce::jmax (0.0f, b.getWidth() - 16.0f);
    const float cx = b.getX() + 8.0f + inner / 2.0f;
    const float cy = b.getY() + 8.0f + juce::jmax (0.0f, b.getHeight() - 16.0f) / 2.0f;
    const float outer = inner / 2.0f;

    // Eight teeth: points 1 and 2 of every four lie on the outer radius.
    juce::Path gear;
    // 32 points at 11.25 degree steps; the sine and minus cosine put angle 0 straight up and go
    // clockwise.
    for (int i = 0; i < 32; ++i)
    {
        const float angle = (float) i * juce::MathConstants<float>::twoPi / 32.0f;
        const float r = (i % 4 == 1 || i % 4 == 2) ? outer : 0.72f * outer;
        const juce::Point<float> p (cx + r * std::sin (angle), cy - r * std::cos (angle));

        if (i == 0)
            gear.startNewSubPath (p);
        else
            gear.lineTo (p);
    }
    gear.closeSubPath();

    const float hole = 0.7f * outer;
    gear.addEllipse (cx - hole / 2.0f, cy - hole / 2.0f, hole, hole);
    // Even-odd filling turns the ellipse into a hole through the gear.
    gear.setUsingNonZeroWinding (false);

    g.setColour (juce::Colour (settingsButton.getToggleState() ? 0xffd8a660 : 0xbfe9dcc8));
    g.fillPath (gear);
}

void EditorContent::paintKeyboardIcon (juce::Graphics& g)
{
    const auto b = keyboardButton.getBounds().toFloat();
    // Gold while the strip is shown, brighter on hover or press, and dimmer otherwise.
    const bool active = keyboardButton.isOver() || keyboardButton.isDown();

    g.setColour (juce::Colour (keyboardButton.getToggleState() ? 0xffd8a660 : active ? 0xbfe9dcc8 : 0x73e9dcc8));

    const float x0 = b.getX() + 6.0f, y0 = b.getY() + 7.0f;
    // The outline is inset 6 px left and right and 7 px top and bottom: a 40 by 30 button gives a
    // 28 by 16 outline and keys 4 px wide.
    const float w = juce::jmax (0.0f, b.getWidth() - 12.0f), h = juce::jmax (0.0f, b.getHeight() - 14.0f);
    g.drawRoundedRectangle (x0, y0, w, h, 2.0f, 1.4f);

    const float key = w / 7.0f;

    // Six lines divide the outline into seven white keys, snapped to whole pixels.
    if (h > 0.0f)
        for (int j = 1; j <= 6; ++j)
            g.fillRect ((float) juce::roundToInt (x0 + (float) j * key), y0, 1.0f, h);

    // Black keys straddle white-key boundaries 1, 2, 4, 5 and 6, leaving boundary 3 empty as
    // between E and F; each is 0.6 of a key wide and 58 percent of the height.
    for (int j : { 1, 2, 4, 5, 6 })
        g.fillRect (x0 + (float) j * key - 0.3f * key, y0, 0.6f * key, 0.58f * h);
}

void EditorContent::paintKnobCaptions (juce::Graphics& g)
{
    const int n = (int) largeKnobs.size();

    // No knobs means no columns, and returning here avoids dividing by zero.
    if (n == 0)
        return;

    // Each knob gets an equal column: with a 1000 px canvas and four knobs, column is 250 and half
    // is 125, matching where resized places the knobs.
    const int column = canvasWidth / n;
    const int half = column / 2;

    for (int i = 0; i < n; ++i)
    {
        auto& knob = *largeKnobs[(size_t) i];
        const int x = column * i;

        g.setColour (juce::Colour (0xe0e9dcc8));
        g.setFont (font (14.0f, 1));
        g.drawFittedText (spacedOut (knob.title), x, 616, column, 22, juce::Justification::centred, 1);

        drawText (g, knob.slider.getTextFromValue (knob.slider.getValue()), juce::Rectangle<int> (x, 638, column, 16).toFloat(),
                  font (11.0f, 1), 0xd9d8a660, juce::Justification::centred);

        // The low label runs from 24 px inside the column's left edge to its centre; the high
        // label runs from the centre to 24 px short of its right edge.
        drawText (g, knob.lowLabel, juce::Rectangle<int> (x + 24, 592, half - 24, 16).toFloat(), font (9.5f, 1), 0xff9c8a74,
                  juce::Justification::centredLeft);
        drawText (g, knob.highLabel, juce::Rectangle<int> (x + half, 592, half - 24, 16).toFloat(), font (9.5f, 1),
                  0xff9c8a74, juce::Justification::centredRight);

        // A thin divider between neighbouring columns, with none before the first.
        if (i > 0)
        {
            g.setColour (juce::Colour (0x1fd8a660));
            g.fillRect (x, 494, 1, 150);
        }
    }
}

void EditorContent::paintArtBand (juce::Graphics& g)
{
    using R = juce::Rectangle<float>;

    // The band paints in page coordinates.
    g.addTransform (juce::AffineTransform::translation (0.0f, -60.0f));

    {
        const juce::Graphics::ScopedSaveState saved (g);
        // This is the band's area in page coordinates, y 60 to 464; the saved state keeps this
        // clip and the resampling quality to the picture alone.
        g.reduceClipRegion (0, 60, 1000, 404);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

        const float w = (float) artwork.getWidth(), h = (float) artwork.getHeight();

        // The picture covers the band, centred and cropped.
        if (artwork.isValid() && w > 0.0f && h > 0.0f && ! g.isClipEmpty())
        {
            // The larger scale makes the picture cover the band. For example, a 2000 by 1000
            // picture gives s = 0.5 and is drawn 1000 by 500 at x 0, y 12, so 48 px are cut off at
            // top and bottom.
            const float s = juce::jmax (1000.0f / w, 404.0f / h);
            g.drawImageTransformed (artwork, juce::AffineTransform::scale (s).translated ((1000.0f - w * s) / 2.0f,
                                                                                        60.0f + (404.0f - h * s) / 2.0f));
        }
    }

    // The last 70 px fade from transparent to the page's background colour, blending the picture
    // into the knob area.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x0017110d), 0.0f, 394.0f, juce::Colour (0xff17110d), 0.0f, 464.0f,
                                             false));
    g.fillRect (R (0, 394, 1000, 70));

    // With the settings page open, only the picture and the fade are drawn.
    if (settingsPage.isVisible())
        return;

    // Darkens the band behind the panels, more strongly at the left edge than at the right.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xf217110d), 0.0f, 0.0f, juce::Colour (0x8017110d), 1000.0f, 0.0f,
                                             false));
    g.fillRect (R (0, 60, 1000, 404));

    const auto panel = [&g] (R r)
    {
        g.setColour (juce::Colour (0x52000000));
        g.fillRoundedRectangle (r, 12.0f);
        g.setColour (juce::Colour (0x38d8a660));
        g.drawRoundedRectangle (r, 12.0f, 1.0f);
    };

    // These frames match bowingPanel and the bounds that resized gives modControl and stringView.
    panel (R (40, 100, 330, 236));

    drawText (g, "B O W I N G", R (40, 114, 330, 18), font (12.0f, 1), 0xe0e9dcc8, juce::Justification::centred);
    drawText (g, "CLEAN", R (62, 172, 143, 14), font (10.0f, 1), 0xff9c8a74, juce::Justification::centredLeft);
    drawText (g, "IMPERFECT", R (205, 172, 143, 14), font (10.0f, 1), 0xff9c8a74, juce::Justification::centredRight);

    panel (R (386, 100, 124, 236));
    panel (R (526, 100, 434, 236));

    g.setColour (juce::Colour (0x26d8a660));
    g.fillRect (R (62, 198, 286, 1));

    drawText (g, "T H E   B O W   F O L L O W S", R (62, 210, 286, 14), font (10.0f, 2), 0xff9c8a74,
              juce::Justification::centredLeft);
    drawText (g, "P L A Y", R (62, 272, 286, 14), font (10.0f, 2), 0xff9c8a74, juce::Justification::centredLeft);
}

//==============================================================================
void EditorContent::resized()
{
    prevButton.setBounds (346, 16, 28, 28);
    nextButton.setBounds (626, 16, 28, 28);
    presetLabel.setBounds (presetNameArea);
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
    // An 846 px strip with 18.8 px keys holds exactly 45 white keys.
    if (onScreenKeyboard.getKeyWidth() != 18.8f)
        onScreenKeyboard.setKeyWidth (18.8f);

    bowingSlider.setBounds (58, 138, 294, 32);
    bowControlBox.setBounds (62, 228, 286, 28);
    articulationButtons[0].setBounds (62, 290, 90, 28);
    articulationButtons[1].setBounds (160, 290, 90, 28);
    articulationButtons[2].setBounds (258, 290, 90, 28);
    modControl.setBounds (386, 100, 124, 236);
    stringView.setBounds (526, 100, 434, 236);
    // Same area as settingsPage; paintArtBand undoes the 60 px offset.
    artBand.setBounds (0, 60, 1000, 404);

    if (! smallKnobs.empty())
        smallKnobs.back()->slider.setBounds (888, 8, 36, 36);
}

//==============================================================================
void EditorContent::setKeyboardVisible (bool show)
{
    // Notes held from the computer keyboard are released before the strip disappears, so none is
    // left sounding with no visible key.
    if (! show)
        computerKeyboard.releaseAll();

    // Stored in the processor, where the constructor reads it back through isKeyboardShown.
    processor.setKeyboardShown (show);
    // dontSendNotification means the button's onClick is not run again from here.
    keyboardButton.setToggleState (show, juce::dontSendNotification);
    onScreenKeyboard.setVisible (show);
    setSize (canvasWidth, show ? tallHeight : shortHeight);
    pitchWheel.setVisible (show);
    modWheel.setVisible (show);

    if (onHeightChanged)
        onHeightChanged();
}

bool EditorContent::keyPressed (const juce::KeyPress& key)
{
    if (! computerKeyboardEnabled)
        return false;

    // Playing keys are only claimed here; their notes start and stop in keyStateChanged.
    const auto use = computerKeyboard.keyPressed (key);

    // The hint line under the keyboard shows the octave and the velocity.
    if (use == ComputerKeyboard::KeyUse::settingChanged)
        repaint (juce::Rectangle<int> (0, 744, canvasWidth, 16).getIntersection (getLocalBounds()));

    // Returning true tells the framework the press was used, including presses of playing keys.
    return use != ComputerKeyboard::KeyUse::ignored;
}

bool EditorContent::keyStateChanged (bool)
{
    // True only when some playing key's state changed.
    return computerKeyboardEnabled && computerKeyboard.updateKeys();
}

void EditorContent::focusGained (FocusChangeType)
{
    // While the focus was elsewhere, key releases went there: a key let go
    // meanwhile would still count as down, and its next press as no change.
    computerKeyboard.takeKeyStatesAsTheyAre();
}

void EditorContent::focusLost (FocusChangeType)
{
    // A key released while the focus is elsewhere never reaches updateKeys, so its note is
    // released now.
    computerKeyboard.releaseAll();
}

void EditorContent::updatePresetName()
{
    const juce::String key (juce::CharPointer_UTF8 (processor.getCurrentPresetKey().c_str()));
    // Takes the text after the first slash, so "Solo/Warm" gives "Warm"; a key with no slash gives
    // an empty name, which is shown as Init.
    auto name = key.fromFirstOccurrenceOf ("/", false, false);

    if (name.isEmpty())
        name = "Init";

    // A long name is cut to leave room for the modified mark.
    const juce::String mark (processor.isPresetModified() ? " *" : "");
    const auto& labelFont = presetLabel.getFont();
    // The width left for the name is the area, minus the label's borders, minus the width of the
    // mark.
    const auto room = (float) presetLabel.getBorderSize().subtractedFrom (presetNameArea).getWidth()
                      - labelFont.getStringWidthFloat (mark);

    presetLabel.setText (gui::displayedPresetName (name, labelFont, room) + mark, juce::dontSendNotification);
}

//==============================================================================
void EditorContent::onArticulationClicked (int index)
{
    // Sets the parameter to the button's index, 0 to 2, as one complete gesture.
    articulationAttachment->setValueAsCompleteGesture ((float) index);
}

void EditorContent::onArticulationChanged (float value)
{
    // Rounding maps the value to a button index; for example, 1.0 lights Pizzicato alone.
    const int n = juce::roundToInt (value);

    for (int i = 0; i < 3; ++i)
        articulationButtons[(size_t) i].setToggleState (n == i, juce::dontSendNotification);

    repaint (bowingPanel);
}

void EditorContent::onSettingsToggle()
{
    const bool on = settingsButton.getToggleState();

    settingsPage.setVisible (on);

    // These controls share the band's area with the settings page, so they are hidden while it is
    // shown.
    for (juce::Component* c : { static_cast<juce::Component*> (&bowingSlider), static_cast<juce::Component*> (&bowControlBox),
                                static_cast<juce::Component*> (&articulationButtons[0]),
                                static_cast<juce::Component*> (&articulationButtons[1]),
                                static_cast<juce::Component*> (&articulationButtons[2]),
                                static_cast<juce::Component*> (&stringView), static_cast<juce::Component*> (&modControl) })
        c->setVisible (! on);

    for (auto& knob : smallKnobs)
        knob->slider.setVisible (! on || knob->slider.getComponentID() == "volume");

    settingsButton.setToggleState (on, juce::dontSendNotification);
    // The band's cached image depends on whether the settings page is visible, so it has to be
    // drawn again.
    artBand.repaint();
    repaint();
}

} // namespace tovalin
