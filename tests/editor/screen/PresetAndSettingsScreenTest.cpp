#include "editor/EditorTestSupport.h"
#include "editor/TestAudioDevices.h"
#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

using namespace tovalin;

namespace
{
juce::File screenshotFile (const juce::String& name)
{
    return test::screenshotFolder().getChildFile (name + ".png");
}

// What the X server shows in an area of the screen, windows of every
// process included (a popup menu is a window of its own).
juce::Image grabScreen (juce::Rectangle<int> area, const juce::File& file)
{
    juce::ChildProcess grab;
    const auto geometry = juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+"
                          + juce::String (area.getX()) + "+" + juce::String (area.getY());

    if (! grab.start (juce::StringArray { "import", "-window", "root", "-crop", geometry, "+repage",
                                          file.getFullPathName() }))
        return {};

    grab.waitForProcessToFinish (20000);
    return juce::ImageFileFormat::loadFrom (file);
}

// An editor of the standalone program (with an output list) in a real window.
struct EditorOnScreen
{
    test::TestDeviceManager devices;
    test::OpenEditor open;

    EditorOnScreen (float scale, juce::StringArray failingOutputs = {})
        : devices ({ "Built-in Speakers", "USB Headphones", "HDMI Out" }, {}, std::move (failingOutputs)),
          open ([this, scale] (TovalinViolinProcessor& p)
                {
                    p.setEditorScale (scale);
                    p.setStandaloneAudio (&devices.manager, [] {});
                })
    {
        auto& editor = *open.editor;
        test::showOnScreen (editor);
        test::pumpMessages (600);

        // With no window manager nothing gives the window the input focus,
        // and a popup menu closes at once in a program that has none.
        if (auto* peer = editor.getPeer())
            peer->grabFocus();

        // The pointer rests off the page, so that it highlights no menu item.
        juce::Desktop::setMousePosition ({ 2190, 1590 });
        test::pumpMessages (100);
    }

    ~EditorOnScreen()
    {
        if (open.editor != nullptr)
            open.editor->removeFromDesktop();
    }

    EditorContent& page() const { return open.page(); }
};

void pressKey (juce::Component& window, int keyCode, int times = 1)
{
    for (int i = 0; i < times; ++i)
        window.keyPressed (juce::KeyPress (keyCode));
    test::pumpMessages (100);
}
} // namespace

// The settings page of the standalone program at three scales, saved for a
// person to look at.
TEST (SettingsOnScreen, ShowsTheThreeColumnsAndTheOutputList)
{
    for (const float scale : { 0.75f, 1.0f, 2.0f })
    {
        EditorOnScreen screen (scale);
        test::OpenEditor::click (*dynamic_cast<juce::Button*> (test::findTitled (screen.page(), "Settings")));
        test::pumpMessages (400);

        const auto image = grabScreen (screen.open.editor->getScreenBounds(),
                                       screenshotFile ("settings-" + juce::String (scale, 2)));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), screen.open.editor->getWidth());

        // The gold hairline under the first column's title, over the dark page.
        const auto hairline = image.getPixelAt ((int) (60.0f * scale), (int) ((60.0f + 34.5f) * scale));
        const auto page = image.getPixelAt ((int) (60.0f * scale), (int) ((60.0f + 40.0f) * scale));
        EXPECT_GT (hairline.getRed(), page.getRed() + 8) << scale;
    }
}

// The value texts are the page's own painting: a change from the host shows
// at once, not only under the slider.
TEST (SettingsOnScreen, AValueTextFollowsAChangeFromTheHost)
{
    EditorOnScreen screen (1.0f);
    test::OpenEditor::click (*dynamic_cast<juce::Button*> (test::findTitled (screen.page(), "Settings")));
    test::pumpMessages (300);

    // The "A4 Tuning" line of the third column, in screen pixels.
    const auto line = juce::Rectangle<int> (662, 60 + 48, 286, 16) + screen.open.editor->getScreenPosition();
    const auto grabLine = [&line] (const char* name)
    {
        test::pumpMessages (300);
        return grabScreen (line, screenshotFile (name));
    };

    const auto before = grabLine ("settings-a4-440");
    auto& a4 = screen.open.parameter ("a4");
    a4.setValueNotifyingHost (a4.convertTo0to1 (415.0f));
    const auto after = grabLine ("settings-a4-415");
    ASSERT_TRUE (before.isValid() && after.isValid());

    int differing = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (differing, 20);
}

// The menu opened by a click on the preset name, at three scales; the
// screenshot shows the page and the menu over it.
TEST (PresetMenuOnScreen, OpensUnderTheNameAndAppliesTheChosenPreset)
{
    for (const float scale : { 0.75f, 1.0f, 2.0f })
    {
        EditorOnScreen screen (scale);
        auto& button = *dynamic_cast<juce::Button*> (test::findTitled (screen.page(), "Presets"));

        test::OpenEditor::click (button);
        test::pumpMessages (400);
        auto* menu = test::openMenuWindow();
        ASSERT_NE (menu, nullptr) << scale;
        EXPECT_GE (menu->getScreenBounds().getWidth(), juce::roundToInt (240.0f * scale) - 1) << scale;

        const auto area = screen.open.editor->getScreenBounds().getUnion (menu->getScreenBounds());
        ASSERT_TRUE (grabScreen (area, screenshotFile ("preset-menu-" + juce::String (scale, 2))).isValid());

        // The first item is "Natural Bow": down once, then return.
        pressKey (*menu, juce::KeyPress::downKey);
        pressKey (*menu, juce::KeyPress::returnKey);
        test::pumpMessages (200);
        EXPECT_EQ (test::openMenuWindow(), nullptr);
        EXPECT_EQ (screen.open.processor->getCurrentPresetKey(), "factory/Natural Bow") << scale;
        EXPECT_EQ (test::findPresetLabel (screen.page())->getText(), "Natural Bow");

        // Escape dismisses the menu and changes nothing.
        test::OpenEditor::click (button);
        test::pumpMessages (300);
        ASSERT_NE (test::openMenuWindow(), nullptr);
        pressKey (*test::openMenuWindow(), juce::KeyPress::escapeKey);
        test::pumpMessages (200);
        EXPECT_EQ (test::openMenuWindow(), nullptr);
        EXPECT_EQ (screen.open.processor->getCurrentPresetKey(), "factory/Natural Bow");
    }
}

// The editor closes while its preset menu is open; the user's choice, made
// in the menu that is still on screen, arrives with no editor to take it.
TEST (PresetMenuOnScreen, AChoiceAfterTheEditorClosedIsIgnored)
{
    EditorOnScreen screen (1.0f);
    test::OpenEditor::click (*dynamic_cast<juce::Button*> (test::findTitled (screen.page(), "Presets")));
    test::pumpMessages (300);
    juce::Component::SafePointer<juce::Component> menu (test::openMenuWindow());
    ASSERT_NE (menu, nullptr);

    screen.open.editor = nullptr;

    if (menu != nullptr)
        pressKey (*menu, juce::KeyPress::downKey);
    if (menu != nullptr)
        pressKey (*menu, juce::KeyPress::returnKey);

    test::pumpMessages (300);
    EXPECT_EQ (test::openMenuWindow(), nullptr);
    EXPECT_EQ (screen.open.processor->getCurrentPresetKey(), "factory/Bright Live Player");
}

TEST (OutputSelectorOnScreen, AnOutputThatFailsToOpenShowsAWarning)
{
    EditorOnScreen screen (1.0f, { "HDMI Out" });
    auto* box = dynamic_cast<juce::ComboBox*> (test::findTitled (screen.page(), "Output"));
    ASSERT_NE (box, nullptr);
    test::OpenEditor::click (*dynamic_cast<juce::Button*> (test::findTitled (screen.page(), "Settings")));

    box->setSelectedId (3, juce::sendNotificationSync);
    test::pumpMessages (400);

    // Nothing is open now, and the list says so.
    EXPECT_EQ (screen.devices.openOutput(), "(none)");
    EXPECT_EQ (box->getSelectedId(), 0);

    auto& modal = *juce::ModalComponentManager::getInstance();
    ASSERT_EQ (modal.getNumModalComponents(), 1);
    auto* alert = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0));
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Couldn't open HDMI Out");
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (alert->getDescription(), "Couldn't open HDMI Out. " + juce::String (test::TestAudioDeviceType::failure));
    ASSERT_EQ (alert->getNumButtons(), 1);
    EXPECT_NE (test::findButton (*alert, "OK"), nullptr);

    ASSERT_TRUE (grabScreen (screen.open.editor->getScreenBounds(), screenshotFile ("output-warning")).isValid());

    alert->triggerButtonClick ("OK");
    test::pumpMessages (200);
    EXPECT_EQ (modal.getNumModalComponents(), 0);

    // Another output opens as usual.
    box->setSelectedId (2, juce::sendNotificationSync);
    test::pumpMessages (200);
    EXPECT_EQ (screen.devices.openOutput(), "USB Headphones");
    EXPECT_EQ (box->getSelectedId(), 2);
}
