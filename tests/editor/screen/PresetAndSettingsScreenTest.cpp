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
        test::pumpUntil ([&editor] { return editor.isShowing(); });

        // With no window manager nothing gives the window the input focus,
        // and a popup menu closes at once in a program that has none.
        if (auto* peer = editor.getPeer())
        {
            peer->grabFocus();
            test::pumpUntil ([peer] { return peer->isFocused(); });
        }

        // The pointer rests off the page, so that it highlights no menu item.
        const juce::Point<int> offThePage (2190, 1590);
        juce::Desktop::setMousePosition (offThePage);
        test::pumpUntil ([offThePage] { return juce::Desktop::getMousePosition() == offThePage; });
    }

    ~EditorOnScreen()
    {
        if (open.editor != nullptr)
            open.editor->removeFromDesktop();
    }

    EditorContent& page() const { return open.page(); }
};

// Opens the settings page and waits until it shows: the gold hairline under
// the first column's title, over the dark page. The editor's picture then.
juce::Image showTheSettings (EditorOnScreen& screen, float scale, const juce::String& name)
{
    test::OpenEditor::click (*dynamic_cast<juce::Button*> (test::findTitled (screen.page(), "Settings")));

    const auto hairlineShows = [scale] (const juce::Image& image)
    {
        const auto hairline = image.getPixelAt ((int) (60.0f * scale), (int) ((60.0f + 34.5f) * scale));
        const auto page = image.getPixelAt ((int) (60.0f * scale), (int) ((60.0f + 40.0f) * scale));
        return hairline.getRed() > page.getRed() + 8;
    };

    juce::Image image;
    const bool shown = test::pumpUntil ([&]
    {
        image = grabScreen (screen.open.editor->getScreenBounds(), screenshotFile (name));
        return image.isValid() && hairlineShows (image);
    });

    return shown ? image : juce::Image();
}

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
        const auto image = showTheSettings (screen, scale, "settings-" + juce::String (scale, 2));
        ASSERT_TRUE (image.isValid()) << "the settings page shows at " << scale;
        EXPECT_EQ (image.getWidth(), screen.open.editor->getWidth());
    }
}

// The value texts are the page's own painting: a change from the host shows
// at once, not only under the slider.
TEST (SettingsOnScreen, AValueTextFollowsAChangeFromTheHost)
{
    EditorOnScreen screen (1.0f);
    ASSERT_TRUE (showTheSettings (screen, 1.0f, "settings-page").isValid());

    // The "A4 Tuning" line of the third column, in screen pixels.
    const auto line = juce::Rectangle<int> (662, 60 + 48, 286, 16) + screen.open.editor->getScreenPosition();
    const auto differing = [] (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return 0;

        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    };

    const auto before = grabScreen (line, screenshotFile ("settings-a4-440"));
    ASSERT_TRUE (before.isValid());

    auto& a4 = screen.open.parameter ("a4");
    a4.setValueNotifyingHost (a4.convertTo0to1 (415.0f));

    juce::Image after;
    test::pumpUntil ([&] { return differing (before, after = grabScreen (line, screenshotFile ("settings-a4-415"))) > 20; });
    EXPECT_GT (differing (before, after), 20);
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
        test::pumpUntil ([] { return test::openMenuWindow() != nullptr; });
        auto* menu = test::openMenuWindow();
        ASSERT_NE (menu, nullptr) << scale;
        EXPECT_GE (menu->getScreenBounds().getWidth(), juce::roundToInt (240.0f * scale) - 1) << scale;

        const auto area = screen.open.editor->getScreenBounds().getUnion (menu->getScreenBounds());
        ASSERT_TRUE (grabScreen (area, screenshotFile ("preset-menu-" + juce::String (scale, 2))).isValid());

        // The first item is "Natural Bow": down once, then return.
        pressKey (*menu, juce::KeyPress::downKey);
        pressKey (*menu, juce::KeyPress::returnKey);
        EXPECT_TRUE (test::pumpUntil ([] { return test::openMenuWindow() == nullptr; }));
        EXPECT_EQ (screen.open.processor->getCurrentPresetKey(), "factory/Natural Bow") << scale;
        EXPECT_EQ (test::findPresetLabel (screen.page())->getText(), "Natural Bow");

        // Escape dismisses the menu and changes nothing.
        test::OpenEditor::click (button);
        ASSERT_TRUE (test::pumpUntil ([] { return test::openMenuWindow() != nullptr; }));
        pressKey (*test::openMenuWindow(), juce::KeyPress::escapeKey);
        EXPECT_TRUE (test::pumpUntil ([] { return test::openMenuWindow() == nullptr; }));
        EXPECT_EQ (screen.open.processor->getCurrentPresetKey(), "factory/Natural Bow");
    }
}

// The editor closes while its preset menu is open; the user's choice, made
// in the menu that is still on screen, arrives with no editor to take it.
TEST (PresetMenuOnScreen, AChoiceAfterTheEditorClosedIsIgnored)
{
    EditorOnScreen screen (1.0f);
    test::OpenEditor::click (*dynamic_cast<juce::Button*> (test::findTitled (screen.page(), "Presets")));
    test::pumpUntil ([] { return test::openMenuWindow() != nullptr; });
    juce::Component::SafePointer<juce::Component> menu (test::openMenuWindow());
    ASSERT_NE (menu, nullptr);

    screen.open.editor = nullptr;

    if (menu != nullptr)
        pressKey (*menu, juce::KeyPress::downKey);
    if (menu != nullptr)
        pressKey (*menu, juce::KeyPress::returnKey);

    EXPECT_TRUE (test::pumpUntil ([] { return test::openMenuWindow() == nullptr; }));
    EXPECT_EQ (screen.open.processor->getCurrentPresetKey(), "factory/Bright Live Player");
}

TEST (OutputSelectorOnScreen, AnOutputThatFailsToOpenShowsAWarning)
{
    EditorOnScreen screen (1.0f, { "HDMI Out" });
    auto* box = dynamic_cast<juce::ComboBox*> (test::findTitled (screen.page(), "Output"));
    ASSERT_NE (box, nullptr);
    test::OpenEditor::click (*dynamic_cast<juce::Button*> (test::findTitled (screen.page(), "Settings")));

    box->setSelectedId (3, juce::sendNotificationSync);
    auto& modal = *juce::ModalComponentManager::getInstance();
    test::pumpUntil ([&modal] { return modal.getNumModalComponents() > 0; });

    // Nothing is open now, and the list says so.
    EXPECT_EQ (screen.devices.openOutput(), "(none)");
    EXPECT_EQ (box->getSelectedId(), 0);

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
    EXPECT_TRUE (test::pumpUntil ([&modal] { return modal.getNumModalComponents() == 0; }));

    // Another output opens as usual.
    box->setSelectedId (2, juce::sendNotificationSync);
    test::pumpUntil ([&screen] { return screen.devices.openOutput() == "USB Headphones"; });
    EXPECT_EQ (screen.devices.openOutput(), "USB Headphones");
    EXPECT_EQ (box->getSelectedId(), 2);
}
