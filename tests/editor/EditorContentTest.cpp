/*
 * Tests the editor's main page through an OpenEditor, which opens a processor with its editor.
 * Each test finds controls by title, component id, button text or type, drives them as the user or
 * the host would, and checks parameters, bounds, visibility, tooltips and the preset name.
 * allValues and changedBetween compare two snapshots of the parameters, so a move can be shown to
 * change exactly one of them. GestureWatch counts the change gestures of one parameter. Where an
 * update arrives later through the message loop, the tests pump messages before checking.
 */
#include "LiveControlsSupport.h"

#include <gtest/gtest.h>

#include <map>

using namespace tovalin;
using test::OpenEditor;

namespace
{
// Normalised value of each ranged parameter, keyed by paramID; a parameter that is not a
// RangedAudioParameter is left out, so it never shows as changed.
std::map<juce::String, float> allValues (TovalinViolinProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->paramID] = ranged->getValue();
    return values;
}

// The parameters whose normalised values differ between two readings.
juce::StringArray changedBetween (const std::map<juce::String, float>& before, const std::map<juce::String, float>& after)
{
    juce::StringArray changed;
    // The walk follows std::map's key order, and before.at throws if an id is missing from the
    // first reading; != counts any float difference at all.
    for (const auto& [id, value] : after)
        if (before.at (id) != value)
            changed.add (id);
    return changed;
}

// Counts the change gestures of one parameter and the values set inside them.
struct GestureWatch : juce::AudioProcessorParameter::Listener
{
    // Registers itself when built and unregisters when destroyed, so the watch has to be destroyed
    // before the parameter.
    explicit GestureWatch (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureWatch() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float value) override
    {
        // Values set outside a begin/end pair are ignored, so valuesInGesture holds only what a
        // gesture carried.
        if (inGesture)
            valuesInGesture.push_back (value);
    }

    void parameterGestureChanged (int, bool starting) override
    {
        // inGesture follows the latest begin or end, and only begins are counted, so one complete
        // gesture counts as 1.
        inGesture = starting;
        if (starting)
            ++gestures;
    }

    juce::AudioProcessorParameter& parameter;
    bool inGesture = false;
    int gestures = 0;
    std::vector<float> valuesInGesture;
};
} // namespace

// Every control of the page, the parameter it is bound to, and a way to move
// it as the user does and to read what it shows.
TEST (MainPage, EveryControlMovesExactlyItsParameterAndFollowsIt)
{
    OpenEditor open;
    auto& page = open.page();

    struct Binding
    {
        const char* parameterId;
        juce::Component* control;
        // Plain values are in the parameter's own units, for example milliseconds of glide, and
        // not normalised.
        std::function<void (float plain)> move;     // as the user does
        std::function<float()> shown;               // what the control shows, plain
    };

    // The slider is moved with sendNotificationSync so that its attachment has already set the
    // parameter when move returns.
    const auto sliderBinding = [] (const char* id, juce::Component* c) -> Binding
    {
        auto* slider = dynamic_cast<juce::Slider*> (c);
        return { id, c, [slider] (float v) { slider->setValue (v, juce::sendNotificationSync); },
                 [slider] { return (float) slider->getValue(); } };
    };

    auto* box = dynamic_cast<juce::ComboBox*> (test::findTitled (page, "Bow Control"));
    auto* arco = test::findButton (page, "Arco");
    auto* pizzicato = test::findButton (page, "Pizzicato");
    auto* harmonics = test::findButton (page, "Harmonics");
    ASSERT_TRUE (box != nullptr && arco != nullptr && pizzicato != nullptr && harmonics != nullptr);
    // The lambdas below capture this array by reference; it lives until the end of the test.
    juce::TextButton* articulation[] = { arco, pizzicato, harmonics };

    // The combo box's ids are the choice index plus one, because id 0 means nothing selected:
    // plain 5 selects id 6, and id 6 reads back as 5.
    std::vector<Binding> bindings = {
        sliderBinding ("contact", test::findTitled (page, "Contact")),
        sliderBinding ("vibrato", test::findTitled (page, "Vibrato")),
        sliderBinding ("glide", test::findTitled (page, "Glide")),
        sliderBinding ("reverb", test::findTitled (page, "Reverb")),
        sliderBinding ("bowing", test::findTitled (page, "Bowing")),
        sliderBinding ("volume", test::findById (page, "volume")),
        { "bow_control", box, [box] (float v) { box->setSelectedId ((int) v + 1, juce::sendNotificationSync); },
          [box] { return (float) (box->getSelectedId() - 1); } },
        { "articulation", arco, [&articulation] (float v) { OpenEditor::click (*articulation[(int) v]); },
          [&articulation]
          {
              // Shows -1 with no button on, the index of the single button on, and 99 with two or
              // more on; for example, only Harmonics on gives 2.
              float on = -1.0f;
              for (int i = 0; i < 3; ++i)
                  if (articulation[i]->getToggleState())
                      on = on < 0.0f ? (float) i : 99.0f; // two buttons on: never a valid value
              return on;
          } },
    };

    // userValue is set through the control and hostValue through the parameter; the two differ, so
    // each check can only pass through its own direction.
    const struct
    {
        const char* id;
        float userValue, hostValue;
    } values[] = {
        { "contact", 0.83f, 0.12f }, { "vibrato", 0.9f, 0.05f }, { "glide", 250.0f, 12.0f },
        { "reverb", 0.71f, 0.33f },  { "bowing", 0.6f, 0.25f },  { "volume", -7.5f, 6.0f },
        { "bow_control", 5.0f, 2.0f }, { "articulation", 2.0f, 1.0f },
    };

    for (const auto& binding : bindings)
    {
        ASSERT_NE (binding.control, nullptr) << binding.parameterId;
        // Each binding's id needs a row in values, because the result of find_if is dereferenced
        // without a check against end.
        const auto& v = *std::find_if (std::begin (values), std::end (values),
                                       [&] (const auto& entry) { return juce::String (entry.id) == binding.parameterId; });
        auto& parameter = open.parameter (binding.parameterId);

        const auto before = allValues (*open.processor);
        binding.move (v.userValue);
        // The move must change exactly one parameter, the bound one; a control also moving another
        // parameter adds a second id and fails.
        EXPECT_EQ (changedBetween (before, allValues (*open.processor)), juce::StringArray (binding.parameterId))
            << binding.parameterId;
        // Read back in plain units; the tolerance of 1e-4 covers rounding through the normalised
        // range, as for glide's 250.
        EXPECT_NEAR (parameter.convertFrom0to1 (parameter.getValue()), v.userValue, 1.0e-4f) << binding.parameterId;

        // Set as a host would; no messages are pumped before the check, so the control must follow
        // at once.
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (v.hostValue));
        EXPECT_NEAR (binding.shown(), v.hostValue, 1.0e-4f) << binding.parameterId;
    }
}

TEST (MainPage, ChildrenLieAtTheirPlacesOfTheCanvas)
{
    OpenEditor open;
    auto& page = open.page();
    using R = juce::Rectangle<int>;

    // The null pointer only carries a type: typed ((SettingsPage*) nullptr) is
    // findChild<SettingsPage> (page).
    const auto typed = [&page] (auto* typeTag) -> juce::Component*
    {
        using Type = std::remove_pointer_t<decltype (typeTag)>;
        return test::findChild<Type> (page);
    };

    // Bounds are in the page's coordinates. The preset label and the Presets button share one
    // rectangle, and so do the settings page and the art band; the child order checked below
    // decides which one lies on top.
    const std::vector<std::pair<juce::Component*, R>> layout = {
        { test::findButton (page, "<"), R (346, 16, 28, 28) },
        { test::findButton (page, ">"), R (626, 16, 28, 28) },
        { test::findPresetLabel (page), R (380, 13, 240, 34) },
        { test::findTitled (page, "Presets"), R (380, 13, 240, 34) },
        { test::findTitled (page, "Settings"), R (940, 12, 36, 36) },
        { test::findTitled (page, "Contact"), R (63, 468, 124, 124) },
        { test::findTitled (page, "Vibrato"), R (313, 468, 124, 124) },
        { test::findTitled (page, "Glide"), R (563, 468, 124, 124) },
        { test::findTitled (page, "Reverb"), R (813, 468, 124, 124) },
        { typed ((SettingsPage*) nullptr), R (0, 60, 1000, 404) },
        { test::findTitled (page, "Keyboard"), R (6, 624, 40, 30) },
        { test::findChild<Wheel> (page), R (20, 668, 48, 78) },
        { typed ((RangeKeyboard*) nullptr), R (124, 668, 846, 78) },
        { test::findTitled (page, "Bowing"), R (58, 138, 294, 32) },
        { test::findTitled (page, "Bow Control"), R (62, 228, 286, 28) },
        { test::findButton (page, "Arco"), R (62, 290, 90, 28) },
        { test::findButton (page, "Pizzicato"), R (160, 290, 90, 28) },
        { test::findButton (page, "Harmonics"), R (258, 290, 90, 28) },
        { typed ((ModControl*) nullptr), R (386, 100, 124, 236) },
        { typed ((StringView*) nullptr), R (526, 100, 434, 236) },
        { typed ((EditorContent::ArtBand*) nullptr), R (0, 60, 1000, 404) },
        { test::findById (page, "volume"), R (888, 8, 36, 36) },
    };

    for (size_t i = 0; i < layout.size(); ++i)
    {
        // A missing child stops the test at once, with its row in the message.
        ASSERT_NE (layout[i].first, nullptr) << "row " << i;
        EXPECT_EQ (layout[i].first->getBounds(), layout[i].second) << "row " << i;
    }

    // The second wheel lies beside the first; the keyboard's keys fit its width.
    Wheel* wheels[2] = {};
    int count = 0;
    // Wheels are collected in the page's descendant order; the second is expected 48 to the right
    // of the first, at 20 + 48 = 68.
    test::forEachDescendant (page, [&] (juce::Component& c) { if (auto* w = dynamic_cast<Wheel*> (&c)) wheels[count++] = w; });
    ASSERT_EQ (count, 2);
    EXPECT_EQ (wheels[1]->getBounds(), R (68, 668, 48, 78));
    // An exact float comparison, so the key width must come out as 18.8 exactly.
    EXPECT_EQ (test::findChild<RangeKeyboard> (page)->getKeyWidth(), 18.8f);

    // The band lies behind every other child; the preset button above the label.
    EXPECT_EQ (page.getIndexOfChildComponent (typed ((EditorContent::ArtBand*) nullptr)), 0);
    // A higher child index is painted above and is hit first by the mouse, so the Presets button
    // gets the clicks over the label.
    EXPECT_GT (page.getIndexOfChildComponent (test::findTitled (page, "Presets")),
               page.getIndexOfChildComponent (test::findPresetLabel (page)));
}

TEST (MainPage, SettingsAndKeyboardButtonsShowAndHideTheirControls)
{
    // The keyboard is hidden on the processor before the editor opens, so the page is built in its
    // short form.
    OpenEditor open ([] (TovalinViolinProcessor& p) { p.setKeyboardShown (false); });
    auto& page = open.page();

    juce::Component* underSettings[] = { test::findTitled (page, "Bowing"), test::findTitled (page, "Bow Control"),
                                          test::findButton (page, "Arco"), test::findButton (page, "Pizzicato"),
                                          test::findButton (page, "Harmonics"), test::findChild<StringView> (page),
                                          test::findChild<ModControl> (page) };
    juce::Component* alwaysShown[] = { test::findTitled (page, "Contact"), test::findTitled (page, "Reverb"),
                                        test::findById (page, "volume"), test::findButton (page, "<"),
                                        test::findTitled (page, "Presets") };
    auto* settingsPage = test::findChild<SettingsPage> (page);
    auto* keyboard = test::findChild<RangeKeyboard> (page);
    auto* settingsButton = dynamic_cast<juce::Button*> (test::findTitled (page, "Settings"));
    auto* keyboardButton = dynamic_cast<juce::Button*> (test::findTitled (page, "Keyboard"));

    const auto wheelsVisible = [&page]
    {
        int shown = 0;
        test::forEachDescendant (page, [&] (juce::Component& c) { if (dynamic_cast<Wheel*> (&c) && c.isVisible()) ++shown; });
        return shown;
    };

    // Opened with the keys hidden: the short page, no strip, the button off.
    EXPECT_EQ (page.getHeight(), 664);
    // 664 high without the keyboard strip and 760 with it, 96 more.
    EXPECT_FALSE (keyboard->isVisible());
    EXPECT_EQ (wheelsVisible(), 0);
    EXPECT_FALSE (keyboardButton->getToggleState());
    EXPECT_FALSE (settingsPage->isVisible());

    // The first click turns the settings page on and the second turns it off; the controls under
    // it are hidden only while it shows.
    for (bool settingsOn : { true, false })
    {
        OpenEditor::click (*settingsButton);
        EXPECT_EQ (settingsButton->getToggleState(), settingsOn);
        EXPECT_EQ (settingsPage->isVisible(), settingsOn);
        for (auto* c : underSettings)
            EXPECT_EQ (c->isVisible(), ! settingsOn) << c->getTitle();
        for (auto* c : alwaysShown)
            EXPECT_TRUE (c->isVisible()) << c->getTitle();
    }

    OpenEditor::click (*keyboardButton);
    EXPECT_EQ (page.getHeight(), 760);
    EXPECT_TRUE (keyboard->isVisible());
    EXPECT_EQ (wheelsVisible(), 2);
    // The keyboard's visibility is kept by the processor, not only by the page.
    EXPECT_TRUE (open.processor->isKeyboardShown());
}

TEST (MainPage, ArticulationButtonsActAsOneChoice)
{
    OpenEditor open;
    auto& page = open.page();
    juce::TextButton* buttons[] = { test::findButton (page, "Arco"), test::findButton (page, "Pizzicato"),
                                    test::findButton (page, "Harmonics") };
    auto& parameter = open.parameter ("articulation");

    for (auto* b : buttons)
    {
        // The buttons do not toggle themselves on click, so their toggle state can only follow the
        // parameter.
        EXPECT_TRUE (b->getProperties().contains ("pill"));
        EXPECT_FALSE (b->getClickingTogglesState());
    }

    // A change from the host turns exactly one button on.
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (1.0f));
    EXPECT_FALSE (buttons[0]->getToggleState());
    EXPECT_TRUE (buttons[1]->getToggleState());
    EXPECT_FALSE (buttons[2]->getToggleState());

    // A click sends one complete gesture; the button turns on through the parameter.
    GestureWatch watch (parameter);
    OpenEditor::click (*buttons[2]);
    EXPECT_EQ (watch.gestures, 1);
    EXPECT_FALSE (watch.inGesture);
    ASSERT_EQ (watch.valuesInGesture.size(), 1u);
    // Exactly one value inside the gesture: Harmonics' index 2 in normalised form.
    EXPECT_EQ (watch.valuesInGesture[0], parameter.convertTo0to1 (2.0f));
    EXPECT_TRUE (buttons[2]->getToggleState());
    EXPECT_FALSE (buttons[1]->getToggleState());

    // Clicking the button already on changes nothing.
    OpenEditor::click (*buttons[2]);
    EXPECT_TRUE (buttons[2]->getToggleState());
    EXPECT_EQ (parameter.convertFrom0to1 (parameter.getValue()), 2.0f);
}

TEST (MainPage, KnobsKeepTheirValueOnDoubleClickAndTheBowingSliderReturnsToZero)
{
    OpenEditor open;
    auto& page = open.page();

    for (const auto* title : { "Contact", "Vibrato", "Glide", "Reverb" })
    {
        // The four rotary knobs must ignore a double-click, while the bowing slider below returns
        // to 0 on one.
        auto* knob = dynamic_cast<juce::Slider*> (test::findTitled (page, title));
        ASSERT_NE (knob, nullptr) << title;
        EXPECT_FALSE (knob->isDoubleClickReturnEnabled()) << title;
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag) << title;
        EXPECT_FALSE (knob->getTooltip().isEmpty()) << title;
    }

    EXPECT_FALSE (dynamic_cast<juce::Slider*> (test::findById (page, "volume"))->isDoubleClickReturnEnabled());

    auto* bowing = dynamic_cast<juce::Slider*> (test::findTitled (page, "Bowing"));
    EXPECT_TRUE (bowing->isDoubleClickReturnEnabled());
    EXPECT_EQ (bowing->getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (bowing->getSliderStyle(), juce::Slider::LinearHorizontal);
}

TEST (MainPage, PresetNameShowsTheKeyAfterItsFirstSlashAndTheModifiedMark)
{
    OpenEditor open;
    auto* label = test::findPresetLabel (open.page());
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Bright Live Player");
    bool clicksOnLabel = true, clicksOnChildren = true;
    // The label takes no clicks, for itself or for its children, so a click on the name reaches
    // the Presets button that lies over it.
    label->getInterceptsMouseClicks (clicksOnLabel, clicksOnChildren);
    EXPECT_FALSE (clicksOnLabel || clicksOnChildren); // the preset button above it takes them

    // The first edit after a clean preset marks the name once the update arrives.
    open.parameter ("reverb").setValueNotifyingHost (0.9f);
    // The modified mark arrives through the message loop, so messages are pumped until the text
    // ends with " *".
    test::pumpMessagesUntil ([label] { return label->getText().endsWith (" *"); });
    EXPECT_EQ (label->getText(), "Bright Live Player *");

    // Stepping to the next preset shows its name at once, without the mark.
    open.processor->stepPreset (1);
    EXPECT_EQ (label->getText(), "Mellow Wood");

    // The name shown is the key after its first slash; an empty key, a key without a slash, or
    // nothing after the slash shows "Init". A further slash stays in the name, and a modified
    // preset gets " *".
    const struct
    {
        const char* key;
        bool modified;
        const char* shown;
    } cases[] = {
        { "", false, "Init" },
        { "", true, "Init *" },
        { "user/", false, "Init" },
        { "no slash", false, "Init" },
        { "user/Duo/Solo", false, "Duo/Solo" },
        { "user/\xc3\xa9t\xc3\xa9", true, "\xc3\xa9t\xc3\xa9 *" },
    };

    for (const auto& c : cases)
    {
        // Each case starts from the same applied factory preset before the key and the mark are
        // set directly.
        open.processor->applyPreset (*open.processor->getPresetLibrary().findPreset ("factory/Concert"));
        test::ProcessorAccess::setPresetKey (*open.processor, c.key);
        if (c.modified)
            test::ProcessorAccess::markPresetModified (*open.processor);

        // A state load shows what it restores.
        juce::MemoryBlock state;
        open.processor->getStateInformation (state);
        // A round trip through the state information must leave the label showing the restored
        // name, without pumping messages.
        open.processor->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (label->getText(), juce::String (juce::CharPointer_UTF8 (c.shown))) << c.key;
    }
}

// What the page tells about its controls: the tooltips (shown by the page's
// own tooltip window), the value bubble of every knob and of the bowing
// slider, and the pointing hand over the preset name.
TEST (MainPage, ControlsExplainThemselvesAndShowTheirValues)
{
    OpenEditor open;
    auto& page = open.page();

    auto* tooltips = test::findChild<juce::TooltipWindow> (page);
    ASSERT_NE (tooltips, nullptr);
    // The tooltip window is a child of the page itself, not a window of its own on the desktop.
    EXPECT_EQ (tooltips->getParentComponent(), &page);

    const struct
    {
        const char* title;
        const char* tooltip;
    } tips[] = {
        { "Contact", "Where the bow meets the string (Contact): near the fingerboard is sweet, near the bridge is bright" },
        { "Vibrato", "How much vibrato the left hand adds" },
        { "Glide", "Legato notes slide into each other" },
        { "Reverb", "The room around the violin" },
        { "Bow Control", "What moves the bow: with a velocity-sensitive keyboard, choose Velocity" },
        { "Keyboard", "Show or hide the keyboard" },
    };

    for (const auto& tip : tips)
    {
        auto* client = dynamic_cast<juce::SettableTooltipClient*> (test::findTitled (page, tip.title));
        ASSERT_NE (client, nullptr) << tip.title;
        EXPECT_EQ (client->getTooltip(), tip.tooltip) << tip.title;
    }

    // The choice box's text fills it: the text carries the tooltip too.
    auto* box = test::findTitled (page, "Bow Control");
    // The box's label covers the box, so the label carries the same tooltip for the mouse that
    // rests on it.
    EXPECT_EQ (test::findChild<juce::Label> (*box)->getTooltip(), tips[4].tooltip);

    // The mod control explains what the wheel does now.
    EXPECT_TRUE (test::findChild<ModControl> (page)->getTooltip().isNotEmpty());

    // Pressing a knob or the bowing slider shows its value in a bubble on the page.
    for (auto* slider : { test::findTitled (page, "Contact"), test::findTitled (page, "Vibrato"),
                          test::findTitled (page, "Glide"), test::findTitled (page, "Reverb"),
                          test::findById (page, "volume"), test::findTitled (page, "Bowing") })
    {
        auto& s = *dynamic_cast<juce::Slider*> (slider);
        test::Mouse mouse { s };
        const auto centre = s.getLocalBounds().getCentre().toFloat();
        // A press at the slider's centre must create its value bubble inside the page; the release
        // ends the drag before the next slider.
        mouse.down (centre.x, centre.y);
        auto* bubble = s.getCurrentPopupDisplay();
        ASSERT_NE (bubble, nullptr) << s.getComponentID() << s.getTitle();
        EXPECT_EQ (bubble->getParentComponent(), &page);
        EXPECT_TRUE (bubble->isVisible());
        mouse.up (centre.x, centre.y);
    }

    EXPECT_TRUE (test::findTitled (page, "Presets")->getMouseCursor() == juce::MouseCursor::PointingHandCursor);
}
