#include "ProgramUnderTest.h"
#include "X11Requests.h"
#include "processor/TovalinViolinProcessor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/stat.h>

using namespace tovalin;
using namespace tovalin::test;

namespace
{
// Places on the editor's canvas.
const juce::Point<float> nextPresetButton (640.0f, 30.0f);
const juce::Point<float> settingsButton (958.0f, 30.0f);
const juce::Point<float> keyboardButton (26.0f, 639.0f);
const juce::Point<float> outputChoice (805.0f, 407.0f);
// The preset's name in the header, between the "<" and ">" buttons.
const juce::Rectangle<float> presetNameArea (400.0f, 18.0f, 200.0f, 26.0f);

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
    const auto from = window.canvasPoint (keyboardStrip.getX(), keyboardStrip.getY());
    const auto to = window.canvasPoint (keyboardStrip.getRight(), keyboardStrip.getBottom());
    return tovalin::test::heldKeyPixels (window.capture (picture), { from, to });
}

bool openAudioSettingsFromTheOptionsMenu (const ProgramWindow& window)
{
    return clickMenuItem (window.openOptionsMenu(), false)
        && waitUntil ([] { return findWindowNamed (audioSettingsTitle) != 0; }, 60000);
}

// The program's window once it shows, with the keyboard focus and the next
// preset chosen and shown, so that the state is not the default one; id 0 if
// any of it failed.
ProgramWindow showWithTheNextPreset (const Program& program)
{
    const ProgramWindow window (program.waitForWindow());

    if (window.windowId() == 0 || ! window.focus())
        return ProgramWindow (0);

    const auto defaultName = window.captureCanvas (presetNameArea);

    if (! defaultName.isValid() || ! window.clickCanvas (nextPresetButton.x, nextPresetButton.y)
        || ! waitUntil ([&] { return ! sameImages (window.captureCanvas (presetNameArea), defaultName); }, 60000))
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

        // The first key after the window is focused plays: pressed once.
        ASSERT_TRUE (window.focus());
        const auto picture = pictures.getChildFile ("keyboard.png");
        EXPECT_EQ (heldKeyPixels (window, picture), 0);
        ASSERT_TRUE (window.keyDown ("s"));
        EXPECT_TRUE (waitUntil ([&] { return heldKeyPixels (window, picture) > 0; }, 60000)) << "s plays D4";
        ASSERT_TRUE (window.keyUp ("s"));
        EXPECT_TRUE (waitUntil ([&] { return heldKeyPixels (window, picture) == 0; }, 60000));

        ASSERT_TRUE (window.clickCanvas (nextPresetButton.x, nextPresetButton.y));
        ASSERT_TRUE (window.clickCanvas (keyboardButton.x, keyboardButton.y));
        EXPECT_TRUE (waitUntil ([&] { return window.bounds().getHeight() == shortHeight; }, 60000))
            << "the window follows the editor's height";

        ASSERT_TRUE (window.moveTo ({ 120, 140 }));
        ASSERT_TRUE (window.clickCloseButton());
        ASSERT_TRUE (program.waitForExit (60000)) << "the close button quits";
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
        ASSERT_TRUE (again.waitForExit (60000));
    }

    // Saved again from what the restart restored.
    const auto restored = savedState (sandbox);
    EXPECT_EQ (restored.preset, nextPreset);
    EXPECT_FALSE (restored.showKeys);
}

// Whatever asks the program to quit, it saves the state first; a dialog or
// menu that is open closes, and the program still ends. The program's own
// close button works over them too, although they block every other click.
TEST (StandaloneProgram, EveryWayOfQuittingSavesTheState)
{
    enum class Open { nothing, audioSettings, optionsMenu };

    struct QuitRequest
    {
        const char* name;
        Open open;
        std::function<void (const Program&, const ProgramWindow&)> send;
    };

    const auto signal = [] (int number) { return [number] (const Program& p, const ProgramWindow&) { p.sendSignal (number); }; };
    const auto closeWindow = [] (const Program&, const ProgramWindow& w) { requestWindowClose (w.windowId()); };
    const auto clickClose = [] (const Program&, const ProgramWindow& w) { ASSERT_TRUE (w.clickCloseButton()); };

    const QuitRequest requests[] = {
        { "the close button, audio settings open", Open::audioSettings, clickClose },
        { "the close button, the Options menu open", Open::optionsMenu, clickClose },
        { "the window closed by the system, audio settings open", Open::audioSettings, closeWindow },
        { "SIGTERM, audio settings open", Open::audioSettings, signal (SIGTERM) },
        { "Ctrl+C in a terminal (SIGINT)", Open::nothing, signal (SIGINT) },
        { "the terminal closed (SIGHUP)", Open::nothing, signal (SIGHUP) },
    };

    const auto nextPreset = presetAfterTheDefault();

    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.name);
        Sandbox sandbox;
        Program program (sandbox);
        const auto window = showWithTheNextPreset (program);
        ASSERT_NE (window.windowId(), 0u) << program.errorOutput();

        if (request.open == Open::audioSettings)
            ASSERT_TRUE (openAudioSettingsFromTheOptionsMenu (window));
        if (request.open == Open::optionsMenu)
            ASSERT_NE (window.openOptionsMenu(), 0u);

        window.capture (screenshotFolder().getChildFile (juce::String ("quit-") + request.name + ".png"));
        request.send (program, window);
        ASSERT_TRUE (program.waitForExit (60000));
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
        ASSERT_TRUE (once.waitForExit (60000));
    }

    juce::MemoryBlock before;
    ASSERT_TRUE (sandbox.settingsFile().loadFileAsData (before));

    Program first (sandbox);
    ASSERT_NE (first.waitForWindow(), 0u) << first.errorOutput();

    // It ends before the work of a start: measured in processor time, which a
    // busy machine does not stretch as it stretches the clock's. A start to
    // the window costs 0.6 to 0.9 s, the second start 30 to 50 ms.
    const auto firstStart = first.cpuTime();
    ASSERT_TRUE (firstStart.has_value());
    Program second (sandbox);
    ASSERT_TRUE (second.waitForExit (60000));
    ASSERT_TRUE (second.cpuTime().has_value());
    EXPECT_LT (*second.cpuTime(), *firstStart * 0.5);
    EXPECT_EQ (second.exitStatus(), 0);
    EXPECT_TRUE (second.errorOutput().contains ("already running")) << second.errorOutput();

    EXPECT_FALSE (first.hasExited());
    EXPECT_EQ (juce::StringArray::fromLines (xdotoolOutput ({ "search", "--onlyvisible", "--name", "^Quillmere Violin$" }).trim()).size(), 1);

    juce::MemoryBlock after;
    ASSERT_TRUE (sandbox.settingsFile().loadFileAsData (after));
    EXPECT_TRUE (after == before);

    first.sendSignal (SIGTERM);
    EXPECT_TRUE (first.waitForExit (60000));
}

// "Reset to default state" builds a new processor and editor: the new
// editor's output choice is connected like the first one's, and the state
// is the default preset's.
TEST (StandaloneProgram, AfterAResetTheOutputChoiceStillOpensTheAudioSettings)
{
    Sandbox sandbox;
    Program program (sandbox);
    const ProgramWindow window (program.waitForWindow());
    ASSERT_NE (window.windowId(), 0u) << program.errorOutput();
    ASSERT_TRUE (window.focus());

    // The reset's new editor shows the default preset's name, which the old
    // one no longer does once the next preset is chosen: only then do clicks
    // reach the new editor.
    const auto presetName = [&window] { return window.captureCanvas (presetNameArea); };
    const auto defaultName = presetName();
    ASSERT_TRUE (defaultName.isValid());
    ASSERT_TRUE (window.clickCanvas (nextPresetButton.x, nextPresetButton.y));
    ASSERT_TRUE (waitUntil ([&] { return ! sameImages (presetName(), defaultName); }, 60000)) << "the next preset shows";

    ASSERT_TRUE (clickMenuItem (window.openOptionsMenu(), true)) << "Reset to default state";
    ASSERT_TRUE (waitUntil ([&] { return sameImages (presetName(), defaultName); }, 60000)) << "the new editor shows";

    ASSERT_TRUE (window.clickCanvas (settingsButton.x, settingsButton.y));
    ASSERT_TRUE (window.clickCanvas (outputChoice.x, outputChoice.y));
    const auto outputs = waitForMenuWindow();
    ASSERT_NE (outputs, 0u) << "the output list opens";
    window.capture (screenshotFolder().getChildFile ("output-choice-after-reset.png"));

    // "More audio settings..." is the list's last item.
    ASSERT_TRUE (clickMenuItem (outputs, true));
    EXPECT_TRUE (waitUntil ([] { return findWindowNamed (audioSettingsTitle) != 0; }, 60000));

    ASSERT_TRUE (requestWindowClose (window.windowId()));
    ASSERT_TRUE (program.waitForExit (60000));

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
    EXPECT_TRUE (program.waitForExit (60000));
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
    ASSERT_TRUE (program.waitForExit (60000));
    EXPECT_EQ (program.exitStatus(), 1);
    EXPECT_TRUE (program.errorOutput().contains ("no display")) << program.errorOutput();
    EXPECT_FALSE (sandbox.settingsFile().getParentDirectory().exists());
}

namespace
{
// The settings file's bytes, or nothing when it is no regular file.
std::optional<juce::MemoryBlock> bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return std::nullopt;
    return bytes;
}

bool isFifo (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

juce::File damagedCopy (const Sandbox& sandbox, int number)
{
    return sandbox.settingsFile().getSiblingFile ("Quillmere Violin.settings.damaged-" + juce::String (number));
}

// Starts the program, waits for its window and ends it as the system would:
// the processor time it used until its window showed, or nothing when the
// window never did.
std::optional<CpuTime> startAndQuit (const Sandbox& sandbox, juce::String& errors)
{
    Program program (sandbox);
    const auto window = program.waitForWindow();
    const auto shown = program.cpuTime();

    program.sendSignal (SIGTERM);
    const bool ended = program.waitForExit (60000);
    errors = program.errorOutput();

    if (window == 0 || ! ended || program.exitStatus() != 0 || ! shown.has_value())
        return std::nullopt;

    return shown;
}

std::string repeated (const std::string& text, int times)
{
    std::string out;
    out.reserve (text.size() * (size_t) times);
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}
} // namespace

// Settings files that JUCE cannot read safely, or cannot read at all: each
// start goes on at once with the default settings, the file is kept beside
// the new one under a name that says it is damaged, with its bytes as they
// were, and the program says so. Only the newest five such copies are kept.
TEST (StandaloneProgram, ADamagedSettingsFileIsKeptAsideAndTheProgramStartsWithDefaults)
{
    Sandbox sandbox;
    juce::String errors;

    // A clean start, for what a start costs here, and a real file whose
    // damaged forms follow. The cost is processor time, which a busy machine
    // does not stretch as it stretches the clock's: 0.6 to 0.9 s to the
    // window with each of these files on a quiet machine, 0.4 to 1 s on a
    // busy one; unchecked, the costliest took minutes.
    const auto cleanStart = startAndQuit (sandbox, errors);
    ASSERT_TRUE (cleanStart.has_value()) << errors;
    const auto real = sandbox.settingsFile().loadFileAsString().toStdString();
    ASSERT_NE (real.find ("</PROPERTIES>"), std::string::npos) << real;

    std::string binary ("PROP", 4);
    const int numKeys = 100000;
    binary += std::string (reinterpret_cast<const char*> (&numKeys), 4);
    for (int i = 0; i < numKeys; ++i)
        binary += "k" + std::to_string (i) + std::string (2, '\0');

    juce::Random random (21);
    std::string noise;
    for (int i = 0; i < 4096; ++i)
        noise += (char) random.nextInt (256);

    const struct
    {
        const char* what;
        std::string bytes;
        bool fifo = false;
    } cases[] = {
        // Overflowed the stack of JUCE's reader at every start.
        { "40,000 nested elements", "<?xml version=\"1.0\"?><PROPERTIES>" + repeated ("<a>", 40000) },
        // Delayed the window by almost two minutes.
        { "4 MB of &lt; in a value", "<PROPERTIES><VALUE name=\"lastStateFile\" val=\"" + repeated ("&lt;", 1 << 20) + "\"/></PROPERTIES>" },
        // Lists searched by name: seconds for a megabyte.
        { "45,000 values", "<PROPERTIES>" + [] { std::string v; for (int i = 0; i < 45000; ++i) v += "<VALUE name=\"k" + std::to_string (i) + "\"/>"; return v; }() + "</PROPERTIES>" },
        { "JUCE's binary form with 100,000 keys", binary },
        // Were silently replaced at the next quit.
        { "cut in half", real.substr (0, real.size() / 2) },
        { "only its closing tag missing", real.substr (0, real.find ("</PROPERTIES>")) },
        { "random bytes", noise },
        { "a character cut short at its end", real.substr (0, real.find ("val=\"") + 5) + "\xF1" },
        // Blocked the start for ever: nothing writes into it.
        { "a FIFO", {}, true },
    };

    int number = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ++number;

        const auto file = sandbox.settingsFile();
        ASSERT_TRUE (file.deleteFile());
        if (c.fifo)
            ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
        else
            ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        const auto shown = startAndQuit (sandbox, errors);
        if (! shown.has_value())
        {
            ADD_FAILURE() << "no window, or no orderly end: " << errors;
            continue;
        }
        EXPECT_LT (*shown, *cleanStart + CpuTime::ms (3000.0));

        const auto copy = damagedCopy (sandbox, number);
        EXPECT_TRUE (errors.contains ("damaged") && errors.contains (copy.getFullPathName())) << errors;

        if (c.fifo)
        {
            EXPECT_TRUE (isFifo (copy));
        }
        else
        {
            const auto kept = bytesOf (copy);
            EXPECT_TRUE (kept.has_value() && *kept == juce::MemoryBlock (c.bytes.data(), c.bytes.size()))
                << "the bytes are kept as they were";
        }

        // A new file with the defaults, which the next start reads.
        const auto settings = sandbox.readSettings();
        EXPECT_TRUE (settings != nullptr && settings->isValidFile());
        if (settings != nullptr)
            EXPECT_EQ (decodeState (settings->getValue ("filterState")).preset, defaultPreset);
    }

    // The oldest copies have gone.
    for (int i = 1; i <= number; ++i)
        EXPECT_EQ (damagedCopy (sandbox, i).exists(), i > number - 5) << i;

    // A sound file is read and left in place.
    const auto sound = bytesOf (sandbox.settingsFile());
    ASSERT_TRUE (startAndQuit (sandbox, errors).has_value()) << errors;
    EXPECT_FALSE (errors.contains ("damaged")) << errors;
    EXPECT_FALSE (damagedCopy (sandbox, number + 1).exists());
    EXPECT_TRUE (bytesOf (sandbox.settingsFile()) == sound);
}

// When a damaged file cannot be moved aside (here: the copies' numbers have
// run out), it is neither read nor overwritten: the session runs with the
// default settings and keeps them to itself.
TEST (StandaloneProgram, ADamagedSettingsFileThatCannotBeMovedIsLeftUntouched)
{
    Sandbox sandbox;
    const std::string damaged = "<PROPERTIES><VALUE name=\"windowX\" val=\"12\"/>";
    ASSERT_TRUE (sandbox.settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (sandbox.settingsFile().replaceWithData (damaged.data(), damaged.size()));
    ASSERT_TRUE (damagedCopy (sandbox, 999999999).replaceWithText ("an old copy"));

    juce::String errors;
    ASSERT_TRUE (startAndQuit (sandbox, errors).has_value()) << errors;
    EXPECT_TRUE (errors.contains ("left as it is")) << errors;
    EXPECT_TRUE (bytesOf (sandbox.settingsFile()) == juce::MemoryBlock (damaged.data(), damaged.size()));
    EXPECT_EQ (damagedCopy (sandbox, 999999999).loadFileAsString(), "an old copy");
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
    ASSERT_TRUE (program.waitForExit (60000));

    const auto settingsFile = configHome.getChildFile ("Quillmere Violin/Quillmere Violin.settings");
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    const juce::PropertiesFile settings (settingsFile, options);
    EXPECT_TRUE (settingsFile.existsAsFile());
    EXPECT_TRUE (settings.containsKey ("filterState"));
    EXPECT_FALSE (sandbox.home().getChildFile (".config").exists());
}

namespace
{
// The instrument's state with the editor at a scale, as the settings keep it.
juce::String stateWithScale (float scale)
{
    TovalinViolinProcessor processor (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                          .getNonexistentChildFile ("quillmere-no-presets-", ""));
    processor.setEditorScale (scale);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state.toBase64Encoding();
}
} // namespace

// A window saved at a scale and place that the screen cannot hold opens
// whole on it: at the saved scale when that fits, moved in by its real size;
// otherwise at the largest scale that fits, and never below the smallest.
// Without a saved place it is centred, but its title bar never lies above
// the top of the screen.
TEST (StandaloneProgram, TheWindowOpensWholeOnASmallerScreen)
{
    // The editor's canvas is 1000 x 760 with the keyboard strip; the window
    // adds its border and title bar.
    constexpr int extraWidth = 2 * ProgramWindow::border;
    constexpr int extraHeight = 2 * ProgramWindow::border + ProgramWindow::titleBarHeight;
    const auto windowSize = [] (float scale)
    {
        return juce::Point<int> (juce::roundToInt (1000.0f * scale) + extraWidth, juce::roundToInt (760.0f * scale) + extraHeight);
    };

    const struct
    {
        int screenWidth, screenHeight;
        float savedScale;
        std::optional<juce::Point<int>> savedPosition;
        float expectedScale;
    } cases[] = {
        { 2200, 1600, 2.0f, juce::Point<int> { 1000, 900 }, 2.0f },
        { 1600, 1200, 2.0f, juce::Point<int> { 300, 200 }, (1200.0f - extraHeight) / 760.0f },
        { 1024, 768, 1.0f, juce::Point<int> { 100, 50 }, (768.0f - extraHeight) / 760.0f },
        { 800, 600, 1.0f, juce::Point<int> { 100, 50 }, 0.75f },
        // 758 x 604 at the smallest scale: centred, it would start 2 pixels
        // above the screen.
        { 800, 600, 1.0f, std::nullopt, 0.75f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.screenWidth) + " x " + juce::String (c.screenHeight) + " at scale " + juce::String (c.savedScale));
        const ScopedScreen screen (c.screenWidth, c.screenHeight);
        ASSERT_TRUE (screen.started());

        Sandbox sandbox;
        juce::StringPairArray settings;
        settings.set ("filterState", stateWithScale (c.savedScale));
        if (c.savedPosition.has_value())
        {
            settings.set ("windowX", juce::String (c.savedPosition->x));
            settings.set ("windowY", juce::String (c.savedPosition->y));
        }
        sandbox.writeSettings (settings);

        Program program (sandbox, { { "DISPLAY", screen.displayName() } });
        const ProgramWindow window (program.waitForWindow());
        ASSERT_NE (window.windowId(), 0u) << program.errorOutput();
        const auto bounds = window.bounds();

        // The largest scale that fits, to the pixel the editor rounds to.
        const auto expected = windowSize (c.expectedScale);
        EXPECT_NEAR (bounds.getWidth(), expected.x, 1);
        EXPECT_NEAR (bounds.getHeight(), expected.y, 1);

        // Moved in no further than it must, and wholly on the screen when it
        // fits; too large even at the smallest scale, its top left shows.
        const auto position = c.savedPosition.value_or (juce::Point<int> ((c.screenWidth - bounds.getWidth()) / 2,
                                                                          (c.screenHeight - bounds.getHeight()) / 2));
        EXPECT_NEAR (bounds.getX(), juce::jlimit (0, juce::jmax (0, c.screenWidth - bounds.getWidth()), position.x),
                     c.savedPosition.has_value() ? 0 : 1);
        EXPECT_EQ (bounds.getY(), juce::jlimit (0, juce::jmax (0, c.screenHeight - bounds.getHeight()), position.y));

        if (juce::Rectangle<int> (c.screenWidth, c.screenHeight).contains (bounds))
            window.capture (screenshotFolder().getChildFile ("screen-" + juce::String (c.screenWidth) + "x"
                                                             + juce::String (c.screenHeight) + ".png"));

        program.sendSignal (SIGTERM);
        ASSERT_TRUE (program.waitForExit (60000));
    }
}
