#include "ProgramUnderTest.h"
#include "X11Requests.h"

#include <gtest/gtest.h>

#include <memory>

using namespace tovalin::test;

// The computer keys play whenever the program's window is the one the user
// types into: after the start, and after every dialog, menu, file chooser or
// reset closes, the very next key plays, with and without a window manager.
// The test never focuses the window itself: the key goes where the X server
// sends typed keys, and the pointer is moved off the window first, so that
// the key reaches the program only through the keyboard focus.
namespace
{
// How long a step waits for the program: it answers within a second on a
// quiet machine, many more on a busy one; the limit only ends a wait for what
// never comes.
constexpr int programAnswers = 60000;

// Places on the editor's canvas.
const juce::Point<float> nextPresetButton (640.0f, 30.0f);
const juce::Point<float> presetName (500.0f, 31.0f);
const juce::Point<float> settingsButton (958.0f, 30.0f);
const juce::Point<float> outputChoice (805.0f, 407.0f);
// The settings page's "Body" choice box (its choices change only the tone).
const juce::Point<float> bodyChoice (560.0f, 251.0f);
const juce::Rectangle<float> presetNameArea (400.0f, 18.0f, 200.0f, 26.0f);

// The Options menu's items, from the top: the menu's separators make the
// places uneven, so they are found from its height.
enum class OptionsItem { audioSettings, saveState, loadState, reset };

// How many pixels of the keyboard strip show a white key held by the
// instrument.
int heldKeyPixels (const ProgramWindow& window)
{
    const auto image = window.captureCanvas (keyboardStrip);
    return image.isValid() ? tovalin::test::heldKeyPixels (image, image.getBounds()) : 0;
}

// The pointer leaves the window for a corner of the screen that it does not
// cover.
bool movePointerOffTheWindow (const ProgramWindow& window)
{
    const auto area = window.bounds();
    const juce::Point<int> corner = area.getX() > 4 ? juce::Point<int> (1, 1) : juce::Point<int> (area.getRight() + 4, area.getBottom() + 4);
    return xdotool ({ "mousemove", juce::String (corner.x), juce::String (corner.y) });
}

// The window has the desktop's keyboard focus again: a window manager gives
// it back, else the program must take it itself.
bool windowHasTheFocus (const ProgramWindow& window)
{
    return waitUntil ([&] { return inputFocus() == window.windowId(); }, programAnswers);
}

// Types s, the key of D4, at once: whether the instrument played it; the key
// is released again either way.
bool theNextKeyPlays (const ProgramWindow& window, const juce::String& what)
{
    const bool typed = movePointerOffTheWindow (window) && ProgramWindow::typeKeyDown ("s");
    const bool played = typed && waitUntil ([&] { return heldKeyPixels (window) > 0; }, programAnswers);

    if (! played)
        window.capture (screenshotFolder().getChildFile ("focus-lost " + what.replace ("/", "-") + ".png"));

    ProgramWindow::typeKeyUp ("s");
    return played && waitUntil ([&] { return heldKeyPixels (window) == 0; }, programAnswers);
}

bool menuClosed()
{
    return waitUntil ([] { return findMenuWindow() == 0; }, programAnswers);
}

bool clickOptionsItem (const ProgramWindow& window, OptionsItem item)
{
    const auto menu = window.openOptionsMenu();
    const auto area = ProgramWindow (menu).bounds();

    if (menu == 0 || area.isEmpty())
        return false;

    // Four items of equal height, two separators of 10 pixels between
    // them, and a border of 2 pixels.
    const int itemHeight = (area.getHeight() - 24) / 4;
    const int tops[] = { 2, 12 + itemHeight, 12 + 2 * itemHeight, 22 + 3 * itemHeight };
    return clickMenuAt (menu, { area.getCentreX(), area.getY() + tops[(int) item] + itemHeight / 2 });
}

// A dialog of the program shows, then closes with Escape typed into it or
// with the window manager's close request: whether it went.
enum class CloseBy { escape, closeRequest };

bool dialogShowsAndCloses (const Program& program, const ProgramWindow& window, CloseBy closeBy)
{
    const auto dialog = program.waitForDialog (window.windowId());

    if (dialog == 0)
        return false;

    // A dialog is closed as a person would: once it shows and has the focus.
    const auto dialogText = juce::String ((juce::int64) dialog);

    if (! waitUntil ([&] { return inputFocus() == dialog; }, programAnswers))
        return false;

    // A busy program may take the first Escape before the dialog's own
    // focus is set up, and lose it; the user presses it again.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (closeBy == CloseBy::escape)
            xdotool ({ "key", "Escape" });
        else
            requestWindowClose (dialog);

        if (waitUntil ([&] { return ! program.dialogs (window.windowId()).contains (dialogText); }, 5000))
            return true;
    }

    return false;
}

struct FocusPath
{
    const char* name;
    // Whether it starts from the settings page, which stays shown after it.
    bool onSettingsPage;
    // Opens something and closes it again: whether it did.
    std::function<bool (const Program&, const ProgramWindow&)> openAndClose;
};

// In an order that one session of the program can follow: those on the
// settings page last, after the reset has shown the main page again.
const FocusPath focusPaths[] = {
    { "the Options menu dismissed with Escape", false, [] (const Program&, const ProgramWindow& w)
      { return w.openOptionsMenu() != 0 && xdotool ({ "key", "Escape" }) && menuClosed(); } },
    { "the audio settings closed with Escape", false, [] (const Program& p, const ProgramWindow& w)
      { return clickOptionsItem (w, OptionsItem::audioSettings) && dialogShowsAndCloses (p, w, CloseBy::escape); } },
    { "the audio settings closed by the window manager", false, [] (const Program& p, const ProgramWindow& w)
      { return clickOptionsItem (w, OptionsItem::audioSettings) && dialogShowsAndCloses (p, w, CloseBy::closeRequest); } },
    { "the load chooser cancelled", false, [] (const Program& p, const ProgramWindow& w)
      { return clickOptionsItem (w, OptionsItem::loadState) && dialogShowsAndCloses (p, w, CloseBy::escape); } },
    { "the save chooser cancelled", false, [] (const Program& p, const ProgramWindow& w)
      { return clickOptionsItem (w, OptionsItem::saveState) && dialogShowsAndCloses (p, w, CloseBy::escape); } },
    { "a preset chosen from the preset menu", false, [] (const Program&, const ProgramWindow& w)
      { return w.clickCanvas (presetName.x, presetName.y) && clickMenuItem (waitForMenuWindow(), true); } },
    { "the preset menu dismissed with Escape", false, [] (const Program&, const ProgramWindow& w)
      { return w.clickCanvas (presetName.x, presetName.y) && waitForMenuWindow() != 0 && xdotool ({ "key", "Escape" }) && menuClosed(); } },
    { "a reset to the default state", false, [] (const Program&, const ProgramWindow& w)
      {
          // The new page shows the default preset's name, which the old one
          // no longer does once the next preset is chosen.
          const auto oldName = [&] { return w.captureCanvas (presetNameArea); };
          const auto before = oldName();
          if (! before.isValid() || ! w.clickCanvas (nextPresetButton.x, nextPresetButton.y)
              || ! waitUntil ([&] { return ! sameImages (oldName(), before); }, programAnswers))
              return false;

          const auto changed = oldName();
          return clickOptionsItem (w, OptionsItem::reset)
              && waitUntil ([&] { return ! sameImages (oldName(), changed); }, programAnswers);
      } },
    { "a choice from a settings list", true, [] (const Program&, const ProgramWindow& w)
      { return w.clickCanvas (bodyChoice.x, bodyChoice.y) && clickMenuItem (waitForMenuWindow(), true); } },
    { "an output chosen from the output list", true, [] (const Program&, const ProgramWindow& w)
      { return w.clickCanvas (outputChoice.x, outputChoice.y) && clickMenuItem (waitForMenuWindow(), false); } },
    { "the audio settings from \"More audio settings...\", closed with Escape", true, [] (const Program& p, const ProgramWindow& w)
      {
          return w.clickCanvas (outputChoice.x, outputChoice.y) && clickMenuItem (waitForMenuWindow(), true)
              && dialogShowsAndCloses (p, w, CloseBy::escape);
      } },
};

// The program, started afresh when a step has left it in doubt.
struct Session
{
    std::unique_ptr<Sandbox> sandbox;
    std::unique_ptr<Program> program;
    unsigned long window = 0;
    bool settingsPageShown = false;
    bool sound = false;
};

void checkEveryFocusPath (const char* setUp)
{
    Session session;

    const auto checkTheKeys = [&] (const juce::String& what)
    {
        const ProgramWindow window (session.window);
        const bool focused = windowHasTheFocus (window);
        EXPECT_TRUE (focused) << what << ": the X focus is on " << inputFocus() << ", the window is " << session.window;
        const bool played = focused && theNextKeyPlays (window, what);
        EXPECT_TRUE (played || ! focused) << what << ": the first key after it is lost";
        session.sound = played;
    };

    for (const auto& path : focusPaths)
    {
        const auto what = juce::String (path.name) + ", " + setUp;

        // The first key after the start plays too.
        if (! session.sound)
        {
            session.program = nullptr;
            session.sandbox = std::make_unique<Sandbox>();
            session.settingsPageShown = false;
            session.program = std::make_unique<Program> (*session.sandbox);
            session.window = session.program->waitForWindow();
            ASSERT_NE (session.window, 0u) << session.program->errorOutput();
            // The window has painted: its picture can be read.
            ASSERT_TRUE (ProgramWindow (session.window).captureCanvas (presetNameArea).isValid());
            checkTheKeys (juce::String ("the start, ") + setUp);
            if (! session.sound)
                continue;
        }

        const ProgramWindow window (session.window);

        if (path.onSettingsPage && ! session.settingsPageShown)
        {
            // The page covers the middle of the main page once it shows.
            const juce::Rectangle<float> pageArea (bodyChoice.x - 60.0f, bodyChoice.y - 10.0f, 120.0f, 20.0f);
            const auto before = window.captureCanvas (pageArea);
            ASSERT_TRUE (window.clickCanvas (settingsButton.x, settingsButton.y));
            ASSERT_TRUE (waitUntil ([&] { return ! sameImages (window.captureCanvas (pageArea), before); }, programAnswers))
                << "the settings page shows";
            session.settingsPageShown = true;
        }

        const bool done = path.openAndClose (*session.program, window);
        EXPECT_TRUE (done) << what << ": the step itself failed";
        if (! done)
            window.capture (screenshotFolder().getChildFile ("focus-step-failed " + what.replace ("/", "-") + ".png"));
        // A reset shows the main page.
        session.settingsPageShown = session.settingsPageShown && path.onSettingsPage;

        if (done)
            checkTheKeys (what);
        else
            session.sound = false;
    }
}
} // namespace

TEST (KeyboardFocus, TheNextKeyPlaysAfterEveryDialogMenuAndResetWithoutAWindowManager)
{
    const ScopedScreen screen (1600, 1200);
    ASSERT_TRUE (screen.started());
    checkEveryFocusPath ("no window manager");
}

TEST (KeyboardFocus, TheNextKeyPlaysAfterEveryDialogMenuAndResetWithAWindowManager)
{
    if (! ScopedWindowManager::available())
        GTEST_SKIP() << "no window manager (openbox) on this machine: scripts/install-deps.sh installs it";

    const ScopedScreen screen (1600, 1200);
    ASSERT_TRUE (screen.started());
    const ScopedWindowManager windowManager;
    ASSERT_TRUE (windowManager.started());
    checkEveryFocusPath ("openbox");
}
