#include "ProgramUnderTest.h"
#include "X11Requests.h"
#include "processor/TovalinViolinProcessor.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace tovalin;
using namespace tovalin::test;

namespace
{
// Places on the editor's canvas.
const juce::Point<float> nextPresetButton (640.0f, 30.0f);
const juce::Point<float> settingsButton (958.0f, 30.0f);
const juce::Point<float> keyboardButton (26.0f, 639.0f);
const juce::Point<float> outputChoice (805.0f, 407.0f);
const juce::Rectangle<float> keyboardStrip (124.0f, 668.0f, 846.0f, 78.0f);

constexpr const char* defaultPreset = "factory/Bright Live Player";
constexpr const char* audioSettingsTitle = "Audio/MIDI Settings";

// The preset that ">" leads to from the default one.
juce::String presetAfterTheDefault()
{
    TovalinViolinProcessor processor (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                          .getNonexistentChildFile ("quillmere-no-presets-", ""));
    processor.stepPreset (1);
    return processor.getCurrentPresetKey();
}

// How many pixels of the keyboard strip show a white key held by the
// instrument: the held-note red over white. The instrument marks a key held
// only once its audio thread has taken the note, so this sees a note played.
int heldKeyPixels (const ProgramWindow& window, const juce::File& picture)
{
    const auto image = window.capture (picture);
    const auto held = juce::Colours::white.overlaidWith (juce::Colour (0xcc8e2a35));
    const auto from = window.canvasPoint (keyboardStrip.getX(), keyboardStrip.getY());
    const auto to = window.canvasPoint (keyboardStrip.getRight(), keyboardStrip.getBottom());
    int count = 0;

    for (int y = from.y; y < juce::jmin (to.y, image.getHeight()); ++y)
    {
        for (int x = from.x; x < juce::jmin (to.x, image.getWidth()); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (std::abs (pixel.getRed() - held.getRed()) <= 6 && std::abs (pixel.getGreen() - held.getGreen()) <= 6
                && std::abs (pixel.getBlue() - held.getBlue()) <= 6)
                ++count;
        }
    }

    return count;
}

bool openAudioSettingsFromTheOptionsMenu (const ProgramWindow& window)
{
    return clickMenuItem (window.openOptionsMenu(), false)
        && waitUntil ([] { return findWindowNamed (audioSettingsTitle) != 0; }, 10000);
}

// The program's window once it shows, with the keyboard focus and the next
// preset chosen, so that the state is not the default one; id 0 if any of
// it failed.
ProgramWindow showWithTheNextPreset (const Program& program)
{
    const ProgramWindow window (program.waitForWindow());

    if (window.windowId() == 0 || ! window.focus() || ! window.clickCanvas (nextPresetButton.x, nextPresetButton.y))
        return ProgramWindow (0);

    return window;
}

SavedState savedState (const Sandbox& sandbox)
{
    const auto settings = sandbox.readSettings();
    return settings != nullptr ? decodeState (settings->getValue ("filterState")) : SavedState {};
}
} // namespace

// A session as a player has it: a note from the computer keyboard, another
// preset, the keyboard strip hidden, the window moved, then the close button.
// The settings keep all of it, and the next start shows it again.
TEST (StandaloneProgram, KeepsThePlayersChangesAndTheWindowPositionAcrossARestart)
{
    Sandbox sandbox;
    const auto nextPreset = presetAfterTheDefault();
    const auto pictures = screenshotFolder();
    const int tallHeight = juce::roundToInt (760 * 0.8f) + 2 * ProgramWindow::border + ProgramWindow::titleBarHeight;
    const int shortHeight = juce::roundToInt (664 * 0.8f) + 2 * ProgramWindow::border + ProgramWindow::titleBarHeight;

    {
        Program program (sandbox);
        ASSERT_TRUE (program.started());
        const ProgramWindow window (program.waitForWindow());
        ASSERT_NE (window.windowId(), 0u) << program.errorOutput();
        EXPECT_EQ (window.bounds().getHeight(), tallHeight);
        window.capture (pictures.getChildFile ("first-start.png"));

        ASSERT_TRUE (window.focus());
        const auto picture = pictures.getChildFile ("keyboard.png");
        EXPECT_EQ (heldKeyPixels (window, picture), 0);
        // The page takes the keyboard focus once the window manager has
        // made the new window active, which on a loaded machine can come
        // after the first key: a key that found no focus is pressed again.
        bool shown = false;

        for (int attempt = 0; attempt < 5 && ! shown; ++attempt)
        {
            ASSERT_TRUE (window.keyDown ("s"));
            shown = waitUntil ([&] { return heldKeyPixels (window, picture) > 0; }, 2000);

            if (! shown)
                ASSERT_TRUE (window.keyUp ("s"));
        }

        EXPECT_TRUE (shown) << "s plays D4";
        ASSERT_TRUE (window.keyUp ("s"));
        EXPECT_TRUE (waitUntil ([&] { return heldKeyPixels (window, picture) == 0; }, 10000));

        ASSERT_TRUE (window.clickCanvas (nextPresetButton.x, nextPresetButton.y));
        ASSERT_TRUE (window.clickCanvas (keyboardButton.x, keyboardButton.y));
        EXPECT_TRUE (waitUntil ([&] { return window.bounds().getHeight() == shortHeight; }, 5000))
            << "the window follows the editor's height";

        ASSERT_TRUE (window.moveTo ({ 120, 140 }));
        ASSERT_TRUE (window.clickCloseButton());
        ASSERT_TRUE (program.waitForExit (15000)) << "the close button quits";
        EXPECT_EQ (program.exitStatus(), 0);
    }

    const auto settings = sandbox.readSettings();
    ASSERT_NE (settings, nullptr) << sandbox.settingsFile().getFullPathName();

    for (const char* key : { "audioSetup", "filterState", "windowX", "windowY" })
        EXPECT_TRUE (settings->containsKey (key)) << key;

    EXPECT_EQ (settings->getIntValue ("windowX"), 120);
    EXPECT_EQ (settings->getIntValue ("windowY"), 140);

    const auto state = decodeState (settings->getValue ("filterState"));
    ASSERT_TRUE (state.valid);
    EXPECT_EQ (state.preset, nextPreset);
    EXPECT_FALSE (state.showKeys);

    {
        Program again (sandbox);
        const ProgramWindow window (again.waitForWindow());
        ASSERT_NE (window.windowId(), 0u) << again.errorOutput();
        EXPECT_EQ (window.bounds(), juce::Rectangle<int> (120, 140, 808, shortHeight));
        window.capture (pictures.getChildFile ("restarted.png"));

        again.sendSignal (SIGTERM);
        ASSERT_TRUE (again.waitForExit (15000));
    }

    // Saved again from what the restart restored.
    const auto restored = savedState (sandbox);
    EXPECT_EQ (restored.preset, nextPreset);
    EXPECT_FALSE (restored.showKeys);
}

// Whatever asks the program to quit, it saves the state first; a dialog that
// is open closes, and the program still ends.
TEST (StandaloneProgram, EveryWayOfQuittingSavesTheState)
{
    struct QuitRequest
    {
        const char* name;
        bool withAudioSettingsOpen;
        std::function<void (const Program&, const ProgramWindow&)> send;
    };

    const auto signal = [] (int number) { return [number] (const Program& p, const ProgramWindow&) { p.sendSignal (number); }; };
    const auto closeWindow = [] (const Program&, const ProgramWindow& w) { requestWindowClose (w.windowId()); };

    const QuitRequest requests[] = {
        { "the window closed by the system, audio settings open", true, closeWindow },
        { "SIGTERM, audio settings open", true, signal (SIGTERM) },
        { "Ctrl+C in a terminal (SIGINT)", false, signal (SIGINT) },
        { "the terminal closed (SIGHUP)", false, signal (SIGHUP) },
    };

    const auto nextPreset = presetAfterTheDefault();

    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.name);
        Sandbox sandbox;
        Program program (sandbox);
        const auto window = showWithTheNextPreset (program);
        ASSERT_NE (window.windowId(), 0u) << program.errorOutput();

        if (request.withAudioSettingsOpen)
            ASSERT_TRUE (openAudioSettingsFromTheOptionsMenu (window));

        request.send (program, window);
        ASSERT_TRUE (program.waitForExit (15000));
        EXPECT_EQ (program.exitStatus(), 0);

        const auto settings = sandbox.readSettings();
        ASSERT_NE (settings, nullptr);
        for (const char* key : { "audioSetup", "windowX", "windowY" })
            EXPECT_TRUE (settings->containsKey (key)) << key;
        EXPECT_EQ (decodeState (settings->getValue ("filterState")).preset, nextPreset);
    }
}

// Only one instance runs: a second start ends at once, opens no window and
// leaves the settings file exactly as it was.
TEST (StandaloneProgram, ASecondStartEndsAtOnceAndLeavesTheSettingsAlone)
{
    Sandbox sandbox;

    {
        Program once (sandbox);
        ASSERT_NE (once.waitForWindow(), 0u) << once.errorOutput();
        once.sendSignal (SIGTERM);
        ASSERT_TRUE (once.waitForExit (15000));
    }

    juce::MemoryBlock before;
    ASSERT_TRUE (sandbox.settingsFile().loadFileAsData (before));

    Program first (sandbox);
    ASSERT_NE (first.waitForWindow(), 0u) << first.errorOutput();

    const auto started = juce::Time::getMillisecondCounter();
    Program second (sandbox);
    ASSERT_TRUE (second.waitForExit (10000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);
    EXPECT_EQ (second.exitStatus(), 0);
    EXPECT_TRUE (second.errorOutput().contains ("already running")) << second.errorOutput();

    EXPECT_FALSE (first.hasExited());
    EXPECT_EQ (juce::StringArray::fromLines (xdotoolOutput ({ "search", "--onlyvisible", "--name", "^Quillmere Violin$" }).trim()).size(), 1);

    juce::MemoryBlock after;
    ASSERT_TRUE (sandbox.settingsFile().loadFileAsData (after));
    EXPECT_TRUE (after == before);

    first.sendSignal (SIGTERM);
    EXPECT_TRUE (first.waitForExit (15000));
}

// "Reset to default state" builds a new processor and editor: the new
// editor's output choice is connected like the first one's, and the state
// is the default preset's.
TEST (StandaloneProgram, AfterAResetTheOutputChoiceStillOpensTheAudioSettings)
{
    Sandbox sandbox;
    Program program (sandbox);
    const auto window = showWithTheNextPreset (program);
    ASSERT_NE (window.windowId(), 0u) << program.errorOutput();

    ASSERT_TRUE (clickMenuItem (window.openOptionsMenu(), true)) << "Reset to default state";

    ASSERT_TRUE (window.clickCanvas (settingsButton.x, settingsButton.y));
    ASSERT_TRUE (window.clickCanvas (outputChoice.x, outputChoice.y));
    const auto outputs = waitForMenuWindow();
    ASSERT_NE (outputs, 0u) << "the output list opens";
    window.capture (screenshotFolder().getChildFile ("output-choice-after-reset.png"));

    // "More audio settings..." is the list's last item.
    ASSERT_TRUE (clickMenuItem (outputs, true));
    EXPECT_TRUE (waitUntil ([] { return findWindowNamed (audioSettingsTitle) != 0; }, 10000));

    ASSERT_TRUE (requestWindowClose (window.windowId()));
    ASSERT_TRUE (program.waitForExit (15000));

    const auto state = savedState (sandbox);
    EXPECT_TRUE (state.valid);
    EXPECT_EQ (state.preset, defaultPreset);
    EXPECT_FALSE (state.presetDirty);
}

// A saved set-up that opens no output (the user chose none) still leaves the
// instrument playing: the default output opens.
TEST (StandaloneProgram, OpensTheDefaultOutputWhenTheSavedSetUpOpensNone)
{
    Sandbox sandbox;
    juce::StringPairArray settings;
    settings.set ("audioSetup", R"(<DEVICESETUP deviceType="ALSA" audioOutputDeviceName="" audioInputDeviceName=""/>)");
    sandbox.writeSettings (settings);

    Program program (sandbox);
    ASSERT_NE (program.waitForWindow(), 0u) << program.errorOutput();
    EXPECT_TRUE (program.hasThread ("JUCE ALSA")) << "an ALSA output plays";

    program.sendSignal (SIGTERM);
    EXPECT_TRUE (program.waitForExit (15000));
}

// Without a display the program says so and ends, and writes nothing.
TEST (StandaloneProgram, WithoutADisplayItSaysSoAndWritesNoSettings)
{
    // JUCE falls back to display :0 when DISPLAY is unset; if one runs on
    // this machine, a display that does not exist stands in.
    std::optional<std::string> display;
    if (juce::File ("/tmp/.X11-unix/X0").exists())
        display = ":" + std::to_string (90000 + juce::Random::getSystemRandom().nextInt (9000));

    Sandbox sandbox;
    Program program (sandbox, { { "DISPLAY", display }, { "WAYLAND_DISPLAY", std::nullopt } });
    ASSERT_TRUE (program.waitForExit (20000));
    EXPECT_EQ (program.exitStatus(), 1);
    EXPECT_TRUE (program.errorOutput().contains ("no display")) << program.errorOutput();
    EXPECT_FALSE (sandbox.settingsFile().getParentDirectory().exists());
}

// With XDG_CONFIG_HOME set, the settings live below it, not in ~/.config.
TEST (StandaloneProgram, KeepsItsSettingsBelowXdgConfigHome)
{
    Sandbox sandbox;
    const auto configHome = sandbox.home().getChildFile ("elsewhere/config home");
    ASSERT_TRUE (configHome.createDirectory());

    Program program (sandbox, { { "XDG_CONFIG_HOME", configHome.getFullPathName().toStdString() } });
    ASSERT_NE (program.waitForWindow(), 0u) << program.errorOutput();
    program.sendSignal (SIGTERM);
    ASSERT_TRUE (program.waitForExit (15000));

    const auto settingsFile = configHome.getChildFile ("Quillmere Violin/Quillmere Violin.settings");
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    const juce::PropertiesFile settings (settingsFile, options);
    EXPECT_TRUE (settingsFile.existsAsFile());
    EXPECT_TRUE (settings.containsKey ("filterState"));
    EXPECT_FALSE (sandbox.home().getChildFile (".config").exists());
}
