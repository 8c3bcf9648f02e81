/*
 * Tests the settings page of an opened editor: the place, title and parameter binding of each of
 * its nineteen controls, the double-click reset of its sliders, which page children the settings
 * button shows and hides, and the standalone notice drawn at the page's foot. Each test builds its
 * own OpenEditor and finds the page with test::findChild, so no state passes between tests.
 * doubleClick sends a synthetic double-click to a component's centre, and plain reads a parameter
 * in its own units rather than normalised 0..1.
 */
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tovalin;
using test::OpenEditor;

namespace
{
// Calls mouseDoubleClick directly with a hand-built event, so no mouseDown or mouseUp reaches the
// component first; the event sits at the centre of the local bounds, carries a click count of 2
// and is not marked as dragged.
void doubleClick (juce::Component& component)
{
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    component.mouseDoubleClick (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 1.0f,
                                                  0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now, centre, now,
                                                  2, false));
}

// Converts the normalised value back to the parameter's own range, so a4 compares against 440 and
// a choice parameter against its item index, such as 2.
float plain (const juce::RangedAudioParameter& p)
{
    return p.convertFrom0to1 (p.getValue());
}
} // namespace

// The rows in order: each control bound to its parameter, a choice box
// holding its parameter's items, every control at its place.
TEST (SettingsPage, NineteenRowsInThreeColumnsEachBoundToItsParameter)
{
    OpenEditor open;
    auto& settings = *test::findChild<SettingsPage> (open.page());
    using R = juce::Rectangle<int>;

    // Each row pairs a parameter ID with the title its control must carry and the bounds it must
    // occupy; the array order must also be the page's child order, since the loop below matches
    // them by index.
    const struct
    {
        const char* id;
        const char* label;
        R bounds;
    } expected[] = {
        { "midi_mode", "MIDI Mode", R (173, 46, 143, 26) },
        { "string", "String", R (173, 90, 143, 26) },
        { "balance", "String Balance", R (173, 134, 143, 26) },
        { "vel_curve", "Velocity Curve", R (26, 196, 294, 20) },
        { "attack", "Attack", R (26, 240, 294, 20) },
        { "release", "Release", R (26, 284, 294, 20) },
        { "bend_range", "Bend Range", R (26, 328, 294, 20) },
        { "mpe_bend_range", "MPE Bend", R (26, 372, 294, 20) },
        { "grit", "Bow Grit", R (342, 64, 294, 20) },
        { "tone", "Bow Weight", R (342, 108, 294, 20) },
        { "sympathy", "Resonance", R (342, 152, 294, 20) },
        { "wood_tone", "Body", R (489, 178, 143, 26) },
        { "tone_test", "Strings", R (489, 222, 143, 26) },
        { "a4", "A4 Tuning", R (658, 64, 294, 20) },
        { "vib_rate", "Vibrato Rate", R (658, 108, 294, 20) },
        { "vib_delay", "Vibrato Delay", R (658, 152, 294, 20) },
        { "room", "Room Size", R (658, 196, 294, 20) },
        { "eq_low", "Bass EQ", R (658, 240, 294, 20) },
        { "eq_high", "Treble EQ", R (658, 284, 294, 20) },
    };

    // In a plug-in the page holds the rows' controls and nothing else.
    ASSERT_EQ (settings.getNumChildComponents(), (int) std::size (expected));

    // Index i walks the children and the rows together, so a control placed out of order fails the
    // title and bounds checks of its row.
    for (int i = 0; i < (int) std::size (expected); ++i)
    {
        const auto& row = expected[i];
        auto* control = settings.getChildComponent (i);
        auto& parameter = open.parameter (row.id);
        EXPECT_EQ (control->getTitle(), row.label) << row.id;
        EXPECT_EQ (control->getBounds(), row.bounds) << row.id;
        EXPECT_TRUE (control->isVisible()) << row.id;


        // The parameter's own type decides the control expected: a choice parameter needs a
        // ComboBox, any other parameter a Slider.
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
        {
            auto* box = dynamic_cast<juce::ComboBox*> (control);
            ASSERT_NE (box, nullptr) << row.id;
            juce::StringArray items;
            for (int item = 0; item < box->getNumItems(); ++item)
            {
                // Item IDs must run 1, 2, 3 in item order, so selected ID n stands for choice
                // index n - 1; ComboBox keeps ID 0 for no selection.
                EXPECT_EQ (box->getItemId (item), item + 1) << row.id;
                items.add (box->getItemText (item));
            }
            EXPECT_EQ (items, choice->choices) << row.id;

            // The box moves the parameter, and follows it.
            box->setSelectedId (box->getNumItems(), juce::sendNotificationSync);
            EXPECT_EQ (choice->getIndex(), box->getNumItems() - 1) << row.id;
            // Setting the parameter to normalised 0 must bring the box back to ID 1, which checks
            // the binding in the other direction.
            parameter.setValueNotifyingHost (0.0f);
            EXPECT_EQ (box->getSelectedId(), 1) << row.id;
        }
        else
        {
            auto* slider = dynamic_cast<juce::Slider*> (control);
            ASSERT_NE (slider, nullptr) << row.id;
            // The slider's component ID is its parameter ID; the double-click test looks each
            // slider's parameter up by it.
            EXPECT_EQ (slider->getComponentID(), row.id);
            EXPECT_TRUE (slider->getProperties().contains ("slim")) << row.id;
            EXPECT_EQ (slider->getSliderStyle(), juce::Slider::LinearHorizontal) << row.id;
            EXPECT_EQ (slider->getTextBoxPosition(), juce::Slider::NoTextBox) << row.id;

            // The slider set to the range's start must move the parameter to that plain value, and
            // the parameter at normalised 1 must move the slider to the range's end.
            const auto range = parameter.getNormalisableRange();
            slider->setValue (range.start, juce::sendNotificationSync);
            EXPECT_EQ (plain (parameter), range.start) << row.id;
            parameter.setValueNotifyingHost (1.0f);
            EXPECT_EQ (slider->getValue(), range.end) << row.id;
            // The slider must format a value with the same text the parameter gives for it.
            EXPECT_EQ (slider->getTextFromValue (slider->getValue()), parameter.getCurrentValueAsText()) << row.id;
        }
    }
}

// Each slider's parameter is pushed to the end of its range farthest from its default, then the
// slider is double-clicked and must bring it back exactly.
TEST (SettingsPage, DoubleClickReturnsASliderToItsDefaultButNotAChoiceBox)
{
    OpenEditor open;
    auto& settings = *test::findChild<SettingsPage> (open.page());
    int sliders = 0;

    for (auto* child : settings.getChildren())
    {
        auto* slider = dynamic_cast<juce::Slider*> (child);
        if (slider == nullptr)
            continue;

        ++sliders;
        auto& parameter = open.parameter (slider->getComponentID());
        // Kept in plain units so it compares directly with plain (parameter) after the reset.
        const float defaultValue = parameter.convertFrom0to1 (parameter.getDefaultValue());
        // A default above 0.5 goes to normalised 0, any other to 1; if that still equals the
        // default, the assertion below stops the test instead of passing a reset that moved
        // nothing.
        parameter.setValueNotifyingHost (parameter.getDefaultValue() > 0.5f ? 0.0f : 1.0f);
        ASSERT_NE (plain (parameter), defaultValue) << slider->getTitle();

        doubleClick (*slider);
        EXPECT_EQ (plain (parameter), defaultValue) << slider->getTitle();
    }

    // Fourteen of the nineteen rows are sliders; by the first test the other five are then choice
    // boxes.
    EXPECT_EQ (sliders, 14);
    // After its reset, a4 must be back at a default of 440.
    EXPECT_EQ (plain (open.parameter ("a4")), 440.0f);

    auto* box = dynamic_cast<juce::ComboBox*> (test::findTitled (settings, "String"));
    ASSERT_NE (box, nullptr);
    // ID 3 is the third item, so the string parameter's plain index is 2; the double-click must
    // leave both the box and the parameter there.
    box->setSelectedId (3, juce::sendNotificationSync);
    doubleClick (*box);
    EXPECT_EQ (box->getSelectedId(), 3);
    EXPECT_EQ (plain (open.parameter ("string")), 2.0f);
}

// The settings button shows the page and hides the main-page controls under
// it, and nothing else.
TEST (SettingsPage, TheToggleHidesExactlyTheControlsUnderThePage)
{
    OpenEditor open;
    auto& page = open.page();
    auto* button = dynamic_cast<juce::Button*> (test::findTitled (page, "Settings"));

    // The components whose visibility must flip on each click: the settings page and the main-page
    // controls it covers; as a set, any extra or missing change fails the comparison.
    const std::set<juce::Component*> expected = {
        test::findChild<SettingsPage> (page),        test::findTitled (page, "Bowing"),
        test::findTitled (page, "Bow Control"),      test::findButton (page, "Arco"),
        test::findButton (page, "Pizzicato"),        test::findButton (page, "Harmonics"),
        test::findChild<StringView> (page),          test::findChild<ModControl> (page),
    };

    // The first pass turns settings on, the second off; each records every child's visibility
    // before the click and collects the children that changed after it.
    for (bool on : { true, false })
    {
        std::map<juce::Component*, bool> before;
        for (auto* child : page.getChildren())
            before[child] = child->isVisible();

        OpenEditor::click (*button);
        EXPECT_EQ (button->getToggleState(), on);

        std::set<juce::Component*> changed;
        for (auto* child : page.getChildren())
            if (child->isVisible() != before[child])
                changed.insert (child);

        // Both passes expect the same set, since turning settings off must undo exactly the
        // changes made by turning it on.
        EXPECT_EQ (changed, expected) << "settings " << (on ? "on" : "off");
        EXPECT_EQ (test::findChild<SettingsPage> (page)->isVisible(), on);
    }
}

// The standalone program's notice (that the settings cannot be saved) shows
// at the foot of the page while it is set, and the page is drawn exactly as
// before once it is cleared; a host never sets one.
TEST (SettingsPage, ShowsTheStandaloneNoticeOnlyWhileThereIsOne)
{
    OpenEditor open;
    auto& settings = *test::findChild<SettingsPage> (open.page());
    // A fixed 1000 by 404 size gives snapshots of known bounds, so the bottom 24 rows can be left
    // out of the comparison below.
    settings.setSize (1000, 404);
    const auto picture = [&settings] { return settings.createComponentSnapshot (settings.getLocalBounds(), false); };
    // Compares pixel by pixel over a's size; all snapshots here come from the same bounds, so the
    // sizes agree.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    // The picture with no notice set, the reference for both later comparisons.
    const auto plain = picture();

    // pumpMessages runs any queued update so the notice reaches the page before the next snapshot.
    open.processor->setStandaloneNotice ("Settings cannot be saved: Read-only file system");
    test::pumpMessages();
    const auto withNotice = picture();
    EXPECT_FALSE (same (plain, withNotice));

    // Only the foot of the first two columns changes.
    const auto top = juce::Rectangle<int> (0, 0, 1000, 404 - 24);
    // Everything above the bottom 24 rows must be unchanged, so the notice stays within that
    // strip.
    EXPECT_TRUE (same (plain.getClippedImage (top), withNotice.getClippedImage (top)));

    // Clearing the notice with an empty string must give back the first picture pixel for pixel.
    open.processor->setStandaloneNotice ({});
    test::pumpMessages();
    EXPECT_TRUE (same (plain, picture()));
}
