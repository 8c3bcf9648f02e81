#include "ScreenTestSupport.h"
#include "editor/LiveControlsSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tovalin;

// The live controls in a real window while the instrument plays: notes held,
// both wheels moved by MIDI, the mod wheel pressing the bow. The pictures are
// saved for a person to look at; the colour of a held key is probed.
TEST (LiveControlsOnScreen, ShowHeldNotesAndMovedWheelsAtEveryScale)
{
    for (const float scale : { 0.75f, 1.0f, 2.0f })
    {
        test::PlayingEditor open ([scale] (TovalinViolinProcessor& p)
        {
            p.setEditorScale (scale);
            test::setPlainValue (*p.getParameterTree().getParameter ("bow_control"), 6.0f);
            test::setPlainValue (*p.getParameterTree().getParameter ("string"), 2.0f);
        });
        auto& editor = *open.editor;

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + 4096), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 0);
        open.runBlock (midi);
        for (const int note : { 62, 64, 69 })
            open.processor->pushKeyboardNote (note, 0.8f);

        test::showOnScreen (editor);

        // The held E4, a white key, in the held-note red over white.
        auto& keyboard = open.find<RangeKeyboard>();
        const float x = (float) keyboard.getX() + keyboard.getKeyStartPosition (64) + 0.5f * keyboard.getKeyWidth();
        const auto expected = juce::Colours::white.overlaidWith (juce::Colour (0xcc8e2a35));
        const auto heldShows = [&] (const juce::Image& image)
        {
            const auto held = test::pixelAt (image, x, (float) keyboard.getY() + 66.0f, scale);
            return std::abs (held.getRed() - expected.getRed()) <= 4 && std::abs (held.getGreen() - expected.getGreen()) <= 4
                && std::abs (held.getBlue() - expected.getBlue()) <= 4;
        };

        // Audio keeps running between the editor's timer ticks, until the
        // window shows what the audio thread published.
        const auto file = test::screenshotFolder().getChildFile ("live-controls-" + juce::String (scale, 2) + ".png");
        juce::Image image;
        test::pumpUntil ([&]
        {
            for (int i = 0; i < 20; ++i)
            {
                open.runBlock();
                test::pumpMessages (15);
            }

            image = test::grabWindow (editor, file);
            return image.isValid() && heldShows (image);
        });
        ASSERT_TRUE (image.isValid()) << file.getFullPathName();
        EXPECT_TRUE (heldShows (image)) << "the held E4 at " << scale;

        editor.removeFromDesktop();
    }
}

namespace
{
// Runs xdotool on the test's display; false when it is missing or fails.
bool xdotool (juce::StringArray arguments)
{
    arguments.insert (0, "xdotool");
    juce::ChildProcess tool;
    return tool.start (arguments, 0) && tool.waitForProcessToFinish (10000) && tool.getExitCode() == 0;
}
} // namespace

// The standalone program's page in a real window, played as a user does:
// keys typed into the window and a click on the on-screen keyboard reach the
// instrument; keys that are not characters change nothing.
TEST (LiveControlsOnScreen, KeysAndClicksInTheWindowPlayTheInstrument)
{
    if (! xdotool ({ "version" }))
        GTEST_SKIP() << "xdotool is missing";

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    test::PlayingEditor open ([] (TovalinViolinProcessor& p)
    {
        p.setEditorScale (1.0f);
        test::setPlainValue (*p.getParameterTree().getParameter ("vel_curve"), 0.0f);
    });
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    // In a window of its own, as the standalone program shows it.
    juce::DocumentWindow frame ("Quillmere Violin", juce::Colours::black, juce::DocumentWindow::allButtons);
    frame.setContentNonOwned (open.editor.get(), true);
    test::showOnScreen (frame);
    const auto window = juce::String ((juce::pointer_sized_int) frame.getWindowHandle());

    // Lets the window take the events while audio runs: for a number of
    // blocks, or until what the next step needs holds (false if it never does).
    const auto play = [&open] (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            open.runBlock();
            test::pumpMessages (10);
        }
    };
    const auto playUntil = [&open] (const std::function<bool()>& condition)
    {
        return test::pumpUntil ([&]
        {
            open.runBlock();
            return condition();
        });
    };
    playUntil ([&frame] { return frame.isShowing(); });
    ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", window }));
    ASSERT_TRUE (playUntil ([&open] { return open.page().hasKeyboardFocus (false); })) << "the page takes the focus";

    // Page Down and Right carry "v" and "s" in their low bits.
    ASSERT_TRUE (xdotool ({ "key", "--window", window, "Next", "Right" }));
    play (10);

    ASSERT_TRUE (xdotool ({ "keydown", "--window", window, "s" }));
    EXPECT_TRUE (playUntil ([&open] { return open.isHeld (62); })) << "s plays D4";
    EXPECT_EQ (open.heldVelocity (62), 100) << "at the unchanged velocity";
    ASSERT_TRUE (xdotool ({ "keyup", "--window", window, "s" }));
    EXPECT_TRUE (playUntil ([&open] { return ! open.isHeld (62); }));

    auto& keyboard = open.find<RangeKeyboard>();
    const auto c5 = frame.getLocalPoint (&keyboard, juce::Point<float> (keyboard.getKeyStartPosition (72)
                                                                            + 0.5f * keyboard.getKeyWidth(), 70.0f));
    ASSERT_TRUE (xdotool ({ "mousemove", "--window", window, juce::String ((int) c5.x), juce::String ((int) c5.y),
                            "mousedown", "1" }));
    EXPECT_TRUE (playUntil ([&open] { return open.isHeld (72); })) << "a click on C5 plays it";
    ASSERT_TRUE (xdotool ({ "mouseup", "1" }));
    EXPECT_TRUE (playUntil ([&open] { return ! open.isHeld (72); }));

    // Hiding the keyboard strip ends the note of a key still held; the keys
    // play on while it is hidden, and showing it again releases nothing.
    auto& keyboardButton = *test::findTitled (open.page(), "Keyboard");
    const auto clickKeyboardButton = [&]
    {
        const auto at = frame.getLocalPoint (&keyboardButton, keyboardButton.getLocalBounds().getCentre());
        return xdotool ({ "mousemove", "--window", window, juce::String (at.x), juce::String (at.y), "click", "1" });
    };

    ASSERT_TRUE (xdotool ({ "keydown", "--window", window, "s" }));
    ASSERT_TRUE (playUntil ([&open] { return open.isHeld (62); }));
    ASSERT_TRUE (clickKeyboardButton());
    EXPECT_TRUE (playUntil ([&open] { return open.page().getHeight() == 664; }));
    play (6);
    EXPECT_FALSE (open.isHeld (62));
    ASSERT_TRUE (xdotool ({ "keyup", "--window", window, "s" }));

    ASSERT_TRUE (xdotool ({ "keydown", "--window", window, "d" }));
    ASSERT_TRUE (playUntil ([&open] { return open.isHeld (64); }));
    ASSERT_TRUE (clickKeyboardButton());
    EXPECT_TRUE (playUntil ([&open] { return open.page().getHeight() == 760; }));
    play (6);
    EXPECT_TRUE (open.isHeld (64));
    ASSERT_TRUE (xdotool ({ "keyup", "--window", window, "d" }));
    EXPECT_TRUE (playUntil ([&open] { return ! open.isHeld (64); }));

    frame.clearContentComponent();
}

// The standalone program's page keeps the keyboard focus for the computer
// keyboard: a click elsewhere in the window takes it away, which ends the
// notes the keys hold, and a click on any control of the page gives it back.
TEST (LiveControlsOnScreen, AClickOnAControlGivesThePageTheFocusAndLosingItEndsHeldKeys)
{
    if (! xdotool ({ "version" }))
        GTEST_SKIP() << "xdotool is missing";

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    test::PlayingEditor open ([] (TovalinViolinProcessor& p) { p.setEditorScale (1.0f); });
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& page = open.page();

    // The editor beside a text field, in one window: as a host's window
    // with fields of its own.
    juce::Component holder;
    juce::TextEditor field;
    holder.addAndMakeVisible (*open.editor);
    holder.addAndMakeVisible (field);
    field.setBounds (open.editor->getRight() + 10, 10, 200, 30);
    holder.setSize (field.getRight() + 10, open.editor->getHeight());

    juce::DocumentWindow frame ("Quillmere Violin", juce::Colours::black, juce::DocumentWindow::allButtons);
    frame.setContentNonOwned (&holder, true);
    test::showOnScreen (frame);
    const auto window = juce::String ((juce::pointer_sized_int) frame.getWindowHandle());

    // A key this test holds is let go however the test ends.
    struct KeyRelease
    {
        juce::String window;
        ~KeyRelease() { xdotool ({ "keyup", "--window", window, "s" }); }
    } const releaseOnExit { window };

    // Runs audio and lets the window take its events until the condition
    // holds, for at most a second; says whether it came to hold.
    const auto playUntil = [&open] (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 100; ++i)
        {
            if (condition())
                return true;

            open.runBlock();
            test::pumpMessages (10);
        }
        return condition();
    };
    const auto clickAt = [&] (juce::Component& target)
    {
        const auto p = frame.getLocalPoint (&target, target.getLocalBounds().getCentre());
        return xdotool ({ "mousemove", "--window", window, juce::String (p.x), juce::String (p.y), "click", "1" });
    };
    const auto held = [&open] { return open.isHeld (62); };
    const auto pageHasFocus = [&page] { return page.hasKeyboardFocus (false); };

    // The window is mapped before it is given the focus.
    playUntil ([] { return false; });
    ASSERT_TRUE (xdotool ({ "windowfocus", "--sync", window }));
    ASSERT_TRUE (playUntil (pageHasFocus));

    // The window's own focus event may still be on its way and move the
    // focus off the page and back, which ends the note of a key pressed
    // just before: a first press that does not sound is made again.
    bool sounds = false;
    for (int attempt = 0; attempt < 5 && ! sounds; ++attempt)
    {
        ASSERT_TRUE (xdotool ({ "keydown", "--window", window, "s" }));
        sounds = playUntil (held);

        if (! sounds)
        {
            ASSERT_TRUE (xdotool ({ "keyup", "--window", window, "s" }));
            playUntil ([] { return ! juce::KeyPress::isKeyCurrentlyDown ('s'); });
        }
    }
    ASSERT_TRUE (sounds) << "s plays D4";

    // The field takes the focus: the held key's note ends although the key
    // is still down.
    ASSERT_TRUE (clickAt (field));
    ASSERT_TRUE (playUntil ([&field] { return field.hasKeyboardFocus (false); }));
    EXPECT_FALSE (pageHasFocus());
    EXPECT_TRUE (playUntil ([&] { return ! held(); })) << "losing the focus ends the note";
    ASSERT_TRUE (xdotool ({ "keyup", "--window", window, "s" }));
    playUntil ([] { return ! juce::KeyPress::isKeyCurrentlyDown ('s'); });

    // A click on a knob (which itself never takes the focus) gives it back,
    // and the keys play again.
    ASSERT_TRUE (clickAt (*test::findTitled (page, "Reverb")));
    EXPECT_TRUE (playUntil (pageHasFocus)) << "the click gives the page the focus";
    EXPECT_FALSE (field.hasKeyboardFocus (false));

    ASSERT_TRUE (xdotool ({ "keydown", "--window", window, "s" }));
    EXPECT_TRUE (playUntil (held)) << "the first press after the focus came back plays";
    ASSERT_TRUE (xdotool ({ "keyup", "--window", window, "s" }));
    EXPECT_TRUE (playUntil ([&] { return ! held(); }));

    frame.clearContentComponent();
    holder.removeAllChildren();
}
