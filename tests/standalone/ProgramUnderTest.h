#pragma once

#include "support/CpuTime.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

// The built standalone program, run as a user runs it: its own process, a
// home folder of its own, real windows on the test's virtual display, input
// through xdotool.
namespace tovalin::test
{

// Polls until the condition holds or the time is up.
bool waitUntil (const std::function<bool()>& condition, int milliseconds);

// Runs xdotool on the test's display: whether it succeeded, and what it printed.
bool xdotool (const juce::StringArray& arguments);
juce::String xdotoolOutput (const juce::StringArray& arguments);

// A home folder for the program: its settings land in it, and ALSA finds
// three outputs there that play nothing ("default", "Test Output A" and
// "Test Output B"), so audio runs on a machine without a sound card.
class Sandbox
{
public:
    Sandbox();
    ~Sandbox();

    const juce::File& home() const noexcept { return folder; }
    juce::File settingsFile() const;

    // The settings as the program wrote them; empty when there is no file.
    std::unique_ptr<juce::PropertiesFile> readSettings() const;

    // Writes a settings file before the program starts.
    void writeSettings (const juce::StringPairArray& values) const;

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (Sandbox)
};

// The processor state saved under "filterState", as far as these tests read it.
struct SavedState
{
    bool valid = false;
    juce::String preset;
    bool showKeys = true;
    bool presetDirty = false;
};

SavedState decodeState (const juce::String& filterState);

// The program in a process of its own, with the sandbox as its home. Each
// entry of the environment sets a variable, or removes it when it holds no
// value. Given a user id, the program runs as that user (through setpriv;
// the test must run as root). The process is killed if it still runs when
// this goes.
class Program
{
public:
    explicit Program (const Sandbox& sandbox, std::map<std::string, std::optional<std::string>> environment = {},
                      std::optional<uid_t> user = std::nullopt);
    ~Program();

    bool started() const noexcept { return pid > 0; }

    bool waitForExit (int milliseconds);
    bool hasExited();
    // The exit code, or 128 plus the signal that ended it.
    int exitStatus() const noexcept { return status; }
    juce::String errorOutput() const;

    // The processor time the process has used in all its threads: so far
    // while it runs, in all once it has ended and was reaped.
    std::optional<CpuTime> cpuTime() const;

    void sendSignal (int signal) const;

    // Whether a thread of that name runs in the process.
    bool hasThread (const juce::String& name) const;

    // The main window, once it shows; 0 when it does not in time (a start
    // takes a second or two, many more on a busy machine).
    unsigned long waitForWindow (int milliseconds = 60000) const;

    // The program's visible windows other than the main window and its popup
    // menus (its dialogs), as xdotool finds them.
    juce::StringArray dialogs (unsigned long mainWindow) const;

    // Waits for a dialog of the program to show: its window, or 0.
    unsigned long waitForDialog (unsigned long mainWindow) const;

private:
    pid_t pid = -1;
    int status = -1;
    std::optional<CpuTime> cpuAtExit;
    juce::File errorFile;

    JUCE_DECLARE_NON_COPYABLE (Program)
};

// A virtual screen of a given size, with no window manager: an X server of
// its own, which this process and xdotool use while this lives (a program
// started meanwhile is given its display by name). The display used before
// comes back when it goes.
class ScopedScreen
{
public:
    ScopedScreen (int width, int height);
    ~ScopedScreen();

    bool started() const noexcept { return pid > 0 && display.isNotEmpty(); }

    // Its name for DISPLAY, as ":<number>".
    std::string displayName() const { return display.toStdString(); }

private:
    pid_t pid = -1;
    juce::String display;
    std::optional<std::string> previousDisplay;

    JUCE_DECLARE_NON_COPYABLE (ScopedScreen)
};

// A window manager (openbox) on the current display while this lives, as
// on a desktop: it frames, places and focuses windows. Not started when the
// machine has none (available() says so); the tests that need one then skip.
class ScopedWindowManager
{
public:
    ScopedWindowManager();
    ~ScopedWindowManager();

    static bool available();
    bool started() const noexcept { return running; }

private:
    pid_t pid = -1;
    bool running = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedWindowManager)
};

// The program's main window on the virtual display. Points are given on the
// editor's 1000-pixel canvas and land where the window shows them: below the
// window's own title bar, at the editor's scale.
class ProgramWindow
{
public:
    // JUCE's title bar and resizable border around the editor.
    static constexpr int border = 4;
    static constexpr int titleBarHeight = 26;

    explicit ProgramWindow (unsigned long windowId) : id (windowId) {}

    unsigned long windowId() const noexcept { return id; }
    juce::String idText() const { return juce::String ((juce::int64) id); }

    juce::Rectangle<int> bounds() const;
    float editorScale() const;
    juce::Point<int> canvasPoint (float x, float y) const;

    bool focus() const;
    bool clickCanvas (float x, float y) const;
    bool clickWindow (juce::Point<int> point) const;
    bool keyDown (const juce::String& keyName) const;
    bool keyUp (const juce::String& keyName) const;

    // A key pressed or released on the keyboard, as a person types it: it
    // goes to whichever window has the X focus, not to this one by name.
    static bool typeKeyDown (const juce::String& keyName);
    static bool typeKeyUp (const juce::String& keyName);
    bool moveTo (juce::Point<int> topLeft) const;

    // Opens the title bar's Options menu: its window, or 0. Its first item
    // opens the audio settings, its last resets the instrument.
    unsigned long openOptionsMenu() const;

    // The title bar's close button.
    bool clickCloseButton() const;

    // What the window shows now; the file keeps it for a person to look at.
    juce::Image capture (const juce::File& file) const;

    // What the window shows now of an area of the editor's canvas, once the
    // window has painted; invalid when it cannot be read.
    juce::Image captureCanvas (juce::Rectangle<float> canvasArea) const;

private:
    juce::Image grab() const;

    unsigned long id;
};

// A visible window with this exact name, or 0.
unsigned long findWindowNamed (const juce::String& name);

// The most recently mapped popup menu window, or 0.
unsigned long findMenuWindow();

// Waits for a popup menu to open: its window, or 0.
unsigned long waitForMenuWindow();

// Clicks a point of an open popup menu: whether the menu then went.
bool clickMenuAt (unsigned long menu, juce::Point<int> point);

// Clicks the first or the last item of an open popup menu: whether the menu
// then went.
bool clickMenuItem (unsigned long menu, bool lastItem);

// Where the pictures of a test run go: the test's output folder.
juce::File screenshotFolder();

// Two pictures of the same size with the same pixels.
bool sameImages (const juce::Image& a, const juce::Image& b);

// The keyboard strip under the editor's page, on its canvas.
inline const juce::Rectangle<float> keyboardStrip (124.0f, 668.0f, 846.0f, 78.0f);

// How many pixels of the picture's area show a white key held by the
// instrument (the held-note red over white): a note really played.
int heldKeyPixels (const juce::Image& image, juce::Rectangle<int> area);

} // namespace tovalin::test
