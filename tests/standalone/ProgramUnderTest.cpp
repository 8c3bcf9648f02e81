/*
 * Drives the standalone program from tests on a private X screen. Sandbox gives the program a
 * temporary home holding null audio outputs and its settings file; Program starts it there with
 * posix_spawn, keeps its standard error in a file and reaps it. ScopedScreen starts Xvfb and
 * points DISPLAY at it, and ScopedWindowManager can start a window manager there; a Program
 * started afterwards inherits that DISPLAY. ProgramWindow and the free functions find, read and
 * click windows through xdotool and screen reads, and every wait goes through waitUntil, which
 * polls a condition until a time limit.
 */
#include "ProgramUnderTest.h"

#include "X11Requests.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tovalin::test
{

// Checks the condition first and then every 50 ms, returning true as soon as it holds and false
// only when a check fails after the limit has passed; the condition is always checked at least
// once.
bool waitUntil (const std::function<bool()>& condition, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return true;
}

namespace
{
// Reads everything the command writes to standard output before waiting up to 20 s for it to end;
// success needs a zero exit code, and the output is stored even when that fails.
bool runTool (juce::StringArray arguments, juce::String* output)
{
    juce::ChildProcess tool;

    if (! tool.start (arguments, juce::ChildProcess::wantStdOut))
        return false;

    const auto text = tool.readAllProcessOutput();
    if (output != nullptr)
        *output = text;

    return tool.waitForProcessToFinish (20000) && tool.getExitCode() == 0;
}
} // namespace

// Callers pass only xdotool's own arguments; the result is whether it ran and exited with 0.
bool xdotool (const juce::StringArray& arguments)
{
    auto all = arguments;
    all.insert (0, "xdotool");
    return runTool (all, nullptr);
}

// Failure is not reported: the caller gets whatever was written, often an empty string, which the
// id parsing below reads as window 0.
juce::String xdotoolOutput (const juce::StringArray& arguments)
{
    auto all = arguments;
    all.insert (0, "xdotool");
    juce::String output;
    runTool (all, &output);
    return output;
}

//==============================================================================
Sandbox::Sandbox()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quillmere-home-", ""))
{
    // The folder is the program's HOME (see Program), so the .asoundrc written here turns ALSA's
    // default device and the two named test outputs into null devices.
    folder.createDirectory();

    // Null outputs accept every sample and play nothing.
    folder.getChildFile (".asoundrc").replaceWithText (R"(pcm.!default {
    type null
}
pcm.quillmere_test_a {
    type null
    hint { show on description "Test Output A" }
}
pcm.quillmere_test_b {
    type null
    hint { show on description "Test Output B" }
}
)");
}

Sandbox::~Sandbox()
{
    folder.deleteRecursively();
}

juce::File Sandbox::settingsFile() const
{
    // The path below HOME that the program's settings take while XDG_CONFIG_HOME is unset, as
    // Program leaves it unless the caller sets it.
    return folder.getChildFile (".config/Quillmere Violin/Quillmere Violin.settings");
}

std::unique_ptr<juce::PropertiesFile> Sandbox::readSettings() const
{
    // No file yet gives a null pointer rather than an empty settings object.
    if (! settingsFile().existsAsFile())
        return {};

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // doNotSave keeps this reading copy from ever writing the file back.
    options.doNotSave = true;
    return std::make_unique<juce::PropertiesFile> (settingsFile(), options);
}

// Sets each given key over the file's existing values, keeping the other keys, and saves as XML;
// the folder is created first since a fresh sandbox has none.
void Sandbox::writeSettings (const juce::StringPairArray& values) const
{
    settingsFile().getParentDirectory().createDirectory();

    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    juce::PropertiesFile file (settingsFile(), options);

    for (const auto& key : values.getAllKeys())
        file.setValue (key, values[key]);

    file.save();
}

// Base64 text to the binary form getXmlFromBinary reads. Bad base64, empty data, unreadable XML or
// a root of another tag each give a state with valid false; a missing showKeys reads as true and a
// missing presetDirty as false.
SavedState decodeState (const juce::String& filterState)
{
    SavedState state;
    juce::MemoryBlock data;

    if (! data.fromBase64Encoding (filterState) || data.isEmpty())
        return state;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());

    if (xml == nullptr || ! xml->hasTagName ("QuillmereViolin"))
        return state;

    state.valid = true;
    state.preset = xml->getStringAttribute ("preset");
    state.showKeys = xml->getBoolAttribute ("showKeys", true);
    state.presetDirty = xml->getBoolAttribute ("presetDirty", false);
    return state;
}

//==============================================================================
Program::Program (const Sandbox& sandbox, std::map<std::string, std::optional<std::string>> environment,
                  std::optional<uid_t> user)
    : errorFile (sandbox.home().getNonexistentChildFile ("stderr", ".txt"))
{
    // The settings folder follows HOME only while XDG_CONFIG_HOME is unset.
    environment["HOME"] = sandbox.home().getFullPathName().toStdString();
    // emplace keeps a value the caller gave; otherwise the variable is marked for removal, so the
    // settings folder follows HOME.
    environment.emplace ("XDG_CONFIG_HOME", std::nullopt);

    std::vector<std::string> variables;

    // Copies this process's environment except every variable named in the map, whether the map
    // sets or removes it; a name is the text before the first '='.
    for (char** entry = environ; *entry != nullptr; ++entry)
    {
        const std::string text (*entry);
        if (environment.count (text.substr (0, text.find ('='))) == 0)
            variables.push_back (text);
    }

    // A name mapped to nullopt is left out altogether, which removes it from the child's
    // environment.
    for (const auto& [name, value] : environment)
        if (value.has_value())
            variables.push_back (name + "=" + *value);

    // These pointers point into the strings of variables, which must stay unchanged until
    // posix_spawn has used them.
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back (variable.data());
    envp.push_back (nullptr);

    if (environment.count ("DISPLAY") == 0)
        makeWindowManagerAtoms();

    std::string program (QUILLMERE_STANDALONE_PROGRAM);
    std::vector<std::string> arguments { program };

    // With a user id, setpriv runs the program as that user and group with its supplementary
    // groups cleared.
    if (user.has_value())
    {
        const auto id = std::to_string (*user);
        arguments = { "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", program };
    }

    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child's standard error goes to the sandbox file, emptied first, which errorOutput reads.
    posix_spawn_file_actions_addopen (&actions, 2, errorFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    // posix_spawn does no PATH search, so argv[0] must be a full path. A failed spawn leaves pid
    // -1, which hasExited takes as exited and which sendSignal and the destructor skip.
    if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
}

Program::~Program()
{
    // A program still running is killed outright and then reaped, waiting up to 10 s.
    if (pid > 0 && ! hasExited())
    {
        ::kill (pid, SIGKILL);
        waitForExit (10000);
    }
}

bool Program::hasExited()
{
    if (pid <= 0)
        return true;

    // status stays below 0 until the child is reaped; afterwards the cached value answers, as a
    // second wait4 on the same pid would fail.
    if (status >= 0)
        return true;

    int waitStatus = 0;
    rusage usage {};

    // With WNOHANG, wait4 returns 0 while the child runs, so this check never blocks.
    if (::wait4 (pid, &waitStatus, WNOHANG, &usage) != pid)
        return false;

    // A normal exit keeps its code; a death by signal reads as 128 plus the signal number, so
    // SIGKILL (9) gives 137.
    status = WIFEXITED (waitStatus) ? WEXITSTATUS (waitStatus) : 128 + WTERMSIG (waitStatus);
    // The usage reported with the reaping is kept, as the reaped process can no longer be looked
    // up by pid.
    cpuAtExit = cpuTimeFromUsage (usage.ru_utime, usage.ru_stime);
    return true;
}

std::optional<CpuTime> Program::cpuTime() const
{
    if (status >= 0)
        return cpuAtExit;

    return processCpuTime (pid);
}

bool Program::waitForExit (int milliseconds)
{
    return waitUntil ([this] { return hasExited(); }, milliseconds);
}

juce::String Program::errorOutput() const
{
    return errorFile.loadFileAsString();
}

// Only before reaping, since afterwards the pid may belong to another process.
void Program::sendSignal (int signal) const
{
    if (pid > 0 && status < 0)
        ::kill (pid, signal);
}

bool Program::hasThread (const juce::String& name) const
{
    // Each thread of the process has a directory here whose comm file holds its name.
    const auto tasks = juce::File ("/proc/" + juce::String (pid) + "/task")
                           .findChildFiles (juce::File::findDirectories, false);

    for (const auto& task : tasks)
        if (task.getChildFile ("comm").loadFileAsString().trim() == name)
            return true;

    return false;
}

// Polls for a visible window of this pid whose whole title matches; 0 comes back when none shows
// within the limit.
unsigned long Program::waitForWindow (int milliseconds) const
{
    unsigned long window = 0;

    waitUntil ([&]
    {
        const auto found = xdotoolOutput ({ "search", "--onlyvisible", "--pid", juce::String (pid),
                                            "--name", "^Quillmere Violin$" });
        window = (unsigned long) found.trim().getLargeIntValue();
        return window != 0;
    }, milliseconds);

    return window;
}

juce::StringArray Program::dialogs (unsigned long mainWindow) const
{
    juce::StringArray found;

    // Every visible window of the process counts except the main window and those titled "menu",
    // which findMenuWindow looks for; ids are kept as text.
    for (const auto& line : juce::StringArray::fromLines (xdotoolOutput ({ "search", "--onlyvisible", "--pid", juce::String (pid), "." })))
    {
        const auto window = (unsigned long) line.trim().getLargeIntValue();

        if (window != 0 && window != mainWindow && xdotoolOutput ({ "getwindowname", line.trim() }).trim() != "menu")
            found.add (line.trim());
    }

    return found;
}

unsigned long Program::waitForDialog (unsigned long mainWindow) const
{
    unsigned long dialog = 0;

    waitUntil ([&]
    {
        // An empty list gives an empty string for element 0, hence id 0, and the wait goes on for
        // up to 15 s.
        dialog = (unsigned long) dialogs (mainWindow)[0].getLargeIntValue();
        return dialog != 0;
    }, 15000);

    return dialog;
}

//==============================================================================
namespace
{
// Starts Xvfb on display `number` and waits until it takes connections:
// its process, or -1 when that display is taken or the server did not start.
pid_t startVirtualScreen (int number, int width, int height)
{
    int fds[2];

    // Without the pipe there is no way to learn when the server takes connections.
    if (::pipe (fds) != 0)
        return -1;

    // The server writes its display number into the pipe once it takes
    // connections, and ends at once when the number is taken.
    std::string display = ":" + std::to_string (number), fd = std::to_string (fds[1]);
    std::string screen = std::to_string (width) + "x" + std::to_string (height) + "x24";
    std::string server ("Xvfb"), displayFd ("-displayfd"), screenFlag ("-screen"), zero ("0"), noTcp ("-nolisten"), tcp ("tcp");
    // A key held by a test never repeats: a repeat would play its note again.
    std::string repeatDelay ("-ardelay"), aMinute ("60000");
    // -nolisten tcp keeps the server to local connections only.
    char* argv[] = { server.data(), display.data(), displayFd.data(), fd.data(), screenFlag.data(), zero.data(),
                     screen.data(), noTcp.data(), tcp.data(), repeatDelay.data(), aMinute.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child closes the read end and this process closes the write end below, leaving the
    // server as the only writer, so the read sees end of file once the server ends.
    posix_spawn_file_actions_addclose (&actions, fds[0]);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;

    if (posix_spawnp (&pid, "Xvfb", &actions, nullptr, argv, environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);

    std::string written;
    char c = 0;

    // Reads one byte at a time up to the newline; end of file from a server that has ended stops
    // it with whatever came so far.
    while (pid > 0 && ::read (fds[0], &c, 1) == 1 && c != '\n')
        written += c;

    ::close (fds[0]);

    // Anything but the requested number, empty included, means this display is not ours: the
    // server is stopped and reaped, and -1 lets the caller try the next number.
    if (pid > 0 && written != std::to_string (number))
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }

    return pid;
}
} // namespace

ScopedScreen::ScopedScreen (int width, int height)
{
    // Numbers far above the first ones: JUCE connects a process that has no
    // DISPLAY (every other test of the suite) to display 0, and xvfb-run
    // counts up from 99; a test run beside this one must never find this
    // screen, nor lose it when it goes.
    for (int number = 400; number < 600 && pid <= 0; ++number)
        if ((pid = startVirtualScreen (number, width, height)) > 0)
            display = ":" + juce::String (number);

    // No number from 400 to 599 gave a server: DISPLAY stays unchanged and display stays empty, so
    // the destructor restores nothing.
    if (pid <= 0)
        return;

    // The old value is kept for the destructor; an unset DISPLAY is later restored as unset.
    if (const char* old = std::getenv ("DISPLAY"))
        previousDisplay = old;

    ::setenv ("DISPLAY", display.toRawUTF8(), 1);
    makeWindowManagerAtoms();
}

ScopedScreen::~ScopedScreen()
{
    if (display.isNotEmpty())
    {
        forgetWindowManagerAtoms();

        if (previousDisplay.has_value())
            ::setenv ("DISPLAY", previousDisplay->c_str(), 1);
        else
            ::unsetenv ("DISPLAY");
    }

    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
    }
}

//==============================================================================
bool ScopedWindowManager::available()
{
    // Only this fixed path counts; a window manager elsewhere on PATH is not found.
    return juce::File ("/usr/bin/openbox").existsAsFile();
}

ScopedWindowManager::ScopedWindowManager()
{
    if (! available())
        return;

    std::string program ("/usr/bin/openbox"), noSession ("--sm-disable");
    char* argv[] = { program.data(), noSession.data(), nullptr };

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);

    if (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);

    // It manages the screen once it has announced itself on it.
    running = pid > 0 && waitUntil ([] { return windowManagerRuns(); }, 20000);
}

ScopedWindowManager::~ScopedWindowManager()
{
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
    }
}

//==============================================================================
juce::Rectangle<int> ProgramWindow::bounds() const
{
    juce::StringPairArray values;

    // --shell prints KEY=value lines, each split at its first '='; a missing key reads as 0, so a
    // failed query gives an empty rectangle.
    for (const auto& line : juce::StringArray::fromLines (xdotoolOutput ({ "getwindowgeometry", "--shell", idText() })))
        values.set (line.upToFirstOccurrenceOf ("=", false, false), line.fromFirstOccurrenceOf ("=", false, false));

    return { values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(),
             values["HEIGHT"].getIntValue() };
}

float ProgramWindow::editorScale() const
{
    // The canvas is 1000 units wide: a window 1500 pixels wide inside its two borders gives scale
    // 1.5.
    return (float) (bounds().getWidth() - 2 * border) / 1000.0f;
}

juce::Point<int> ProgramWindow::canvasPoint (float x, float y) const
{
    const float scale = editorScale();
    // At scale 1.5 the canvas point (500, 31) lands at border + 750 across and border +
    // titleBarHeight + 47 down, 46.5 rounding up.
    return { border + juce::roundToInt (x * scale), border + titleBarHeight + juce::roundToInt (y * scale) };
}

bool ProgramWindow::focus() const
{
    // --sync waits until the focus has actually moved.
    return xdotool ({ "windowfocus", "--sync", idText() });
}

bool ProgramWindow::clickWindow (juce::Point<int> point) const
{
    return xdotool ({ "mousemove", "--window", idText(), juce::String (point.x), juce::String (point.y), "click", "1" });
}

bool ProgramWindow::clickCanvas (float x, float y) const
{
    return clickWindow (canvasPoint (x, y));
}

bool ProgramWindow::keyDown (const juce::String& keyName) const
{
    return xdotool ({ "keydown", "--window", idText(), keyName });
}

bool ProgramWindow::keyUp (const juce::String& keyName) const
{
    return xdotool ({ "keyup", "--window", idText(), keyName });
}

// No window is named, unlike keyDown: the key goes to whichever window has the X keyboard focus.
bool ProgramWindow::typeKeyDown (const juce::String& keyName)
{
    return xdotool ({ "keydown", keyName });
}

bool ProgramWindow::typeKeyUp (const juce::String& keyName)
{
    return xdotool ({ "keyup", keyName });
}

bool ProgramWindow::moveTo (juce::Point<int> topLeft) const
{
    return xdotool ({ "windowmove", "--sync", idText(), juce::String (topLeft.x), juce::String (topLeft.y) });
}

unsigned long ProgramWindow::openOptionsMenu() const
{
    // The Options button sits at the left of the title bar.
    return clickWindow ({ 38, 15 }) ? waitForMenuWindow() : 0;
}

bool ProgramWindow::clickCloseButton() const
{
    // The last button at the right of the title bar, 1.2 title bars wide.
    return clickWindow ({ bounds().getWidth() - border - 15, border + titleBarHeight / 2 });
}

// Both corners go through canvasPoint; an area reaching past the grabbed window, or a failed grab,
// gives an invalid image, and the copy stops the result sharing the grab's pixels.
juce::Image ProgramWindow::captureCanvas (juce::Rectangle<float> canvasArea) const
{
    const auto image = grab();
    const auto topLeft = canvasPoint (canvasArea.getX(), canvasArea.getY());
    const auto bottomRight = canvasPoint (canvasArea.getRight(), canvasArea.getBottom());
    const auto area = juce::Rectangle<int>::leftTopRightBottom (topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);

    if (! image.isValid() || ! image.getBounds().contains (area))
        return {};

    return image.getClippedImage (area).createCopy();
}

juce::Image ProgramWindow::capture (const juce::File& file) const
{
    const auto image = grab();

    // The old file goes first, so a failed grab leaves no stale picture behind.
    file.deleteFile();
    if (image.isValid())
        if (auto stream = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (image, *stream);

    return image;
}

juce::Image ProgramWindow::grab() const
{
    // The screen's pixels where the window is, so that the menus and
    // dialogs over it show too.
    const auto read = [&]
    {
        const auto area = bounds();
        const auto pixels = readScreen (area.getX(), area.getY(), area.getWidth(), area.getHeight());

        // A short read or an empty window gives an invalid image, which the painted check treats
        // as unpainted.
        if (area.isEmpty() || pixels.size() != (size_t) (area.getWidth() * area.getHeight()))
            return juce::Image();

        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

        // Each screen value gets full opacity added; row y starts y times the width into the pixel
        // list.
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | pixels[(size_t) (y * area.getWidth() + x)])));

        return image;
    };

    // A window that has just appeared may not have painted yet.
    const auto painted = [] (const juce::Image& image)
    {
        // Samples one pixel in every 16 each way; a single non-black one counts as painted.
        for (int y = 0; y < image.getHeight(); y += 16)
            for (int x = 0; x < image.getWidth(); x += 16)
                if (image.getPixelAt (x, y) != juce::Colours::black)
                    return true;
        return false;
    };

    juce::Image image;
    // Reads again every 50 ms for up to a minute; the last read comes back even if it is still
    // black or invalid.
    waitUntil ([&] { return painted (image = read()); }, 60000);
    return image;
}

//==============================================================================
unsigned long findWindowNamed (const juce::String& name)
{
    const auto found = xdotoolOutput ({ "search", "--onlyvisible", "--name", "^" + name + "$" });
    // The first window listed, or 0 when none matches.
    return (unsigned long) juce::StringArray::fromLines (found.trim())[0].getLargeIntValue();
}

unsigned long findMenuWindow()
{
    const auto found = juce::StringArray::fromLines (xdotoolOutput ({ "search", "--onlyvisible", "--name", "^menu$" }).trim());
    // With several menus shown, the last id listed is taken; none gives 0.
    return found.isEmpty() ? 0 : (unsigned long) found[found.size() - 1].getLargeIntValue();
}

unsigned long waitForMenuWindow()
{
    unsigned long menu = 0;

    if (! waitUntil ([&] { return (menu = findMenuWindow()) != 0; }, 60000))
        return 0;

    // A menu takes no click in its first quarter of a second.
    std::this_thread::sleep_for (std::chrono::milliseconds (400));
    return menu;
}

// True only once a search no longer returns this menu, up to a minute after the click.
bool clickMenuAt (unsigned long menu, juce::Point<int> point)
{
    // One click, as a second one would land on whatever lies under the menu
    // once it has gone; a busy program may take many seconds to close it.
    return menu != 0 && xdotool ({ "mousemove", juce::String (point.x), juce::String (point.y), "click", "1" })
        && waitUntil ([menu] { return findMenuWindow() != menu; }, 60000);
}

bool clickMenuItem (unsigned long menu, bool lastItem)
{
    // An item's middle lies 12 pixels inside the menu's top or bottom edge.
    const auto area = ProgramWindow (menu).bounds();
    // A menu with id 0 or no geometry gets no click. A menu 200 pixels tall at y 100 is clicked at
    // y 288 for its last item and at 112 for its first.
    return menu != 0 && ! area.isEmpty()
        && clickMenuAt (menu, { area.getCentreX(), lastItem ? area.getBottom() - 12 : area.getY() + 12 });
}

juce::File screenshotFolder()
{
    // Relative to the working directory, and created on every call.
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("standalone-screenshots");
    folder.createDirectory();
    return folder;
}

int heldKeyPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    // A held key is drawn as white overlaid with this colour; each channel may differ from the
    // result by at most 6.
    const auto held = juce::Colours::white.overlaidWith (juce::Colour (0xcc8e2a35));
    const auto near = [] (juce::uint8 a, juce::uint8 b) { return std::abs ((int) a - (int) b) <= 6; };
    // Only the part of area inside the image is counted, so an area past its edges reads no pixel
    // out of range.
    area = area.getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (near (pixel.getRed(), held.getRed()) && near (pixel.getGreen(), held.getGreen())
                && near (pixel.getBlue(), held.getBlue()))
                ++count;
        }
    }

    return count;
}

// Two pictures of the same size with the same pixels.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // An invalid picture never matches, not even another invalid one, so a failed capture reads as
    // a change where callers wait for !sameImages.
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

} // namespace tovalin::test
