#include "ProgramUnderTest.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <cstdlib>
#include <sys/mount.h>
#include <thread>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovalin;
using namespace tovalin::test;

namespace
{
constexpr uid_t otherUser = 65534;

juce::File lockFileOf (const Sandbox& sandbox)
{
    return sandbox.settingsFile().getSiblingFile ("Quillmere Violin.lock");
}

bool changeOwner (const juce::File& file, uid_t user)
{
    return ::lchown (file.getFullPathName().toRawUTF8(), user, user) == 0;
}

// Gives the sandbox to another user, with a copy of the display's key that
// the user can read; the environment that program needs.
std::map<std::string, std::optional<std::string>> handOver (const Sandbox& sandbox, uid_t user)
{
    std::map<std::string, std::optional<std::string>> environment;

    if (const char* key = std::getenv ("XAUTHORITY"))
    {
        const auto copy = sandbox.home().getChildFile (".Xauthority");
        juce::File (key).copyFileTo (copy);
        environment["XAUTHORITY"] = copy.getFullPathName().toStdString();
    }

    changeOwner (sandbox.home(), user);

    for (const auto& entry : juce::RangedDirectoryIterator (sandbox.home(), true, "*", juce::File::findFilesAndDirectories))
        changeOwner (entry.getFile(), user);

    return environment;
}

std::optional<juce::MemoryBlock> bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return std::nullopt;
    return bytes;
}

int occurrences (const juce::String& text, const juce::String& part)
{
    int count = 0;
    for (int i = text.indexOf (part); i >= 0; i = text.indexOf (i + 1, part))
        ++count;
    return count;
}

// Ends a program whose window shows as the system would, and says whether it
// ended in time.
bool quitNormally (Program& program)
{
    program.sendSignal (SIGTERM);
    return program.waitForExit (15000);
}
} // namespace

// One copy per user, not per machine: two users (here two homes) each run
// their copy at once, and a second start of the same user's ends at once
// with the usual words, also while the machine-wide lock file of earlier
// versions belongs to someone else.
TEST (StandaloneLock, EachUserRunsOneCopy)
{
    Sandbox first, second;

    Program one (first);
    ASSERT_NE (one.waitForWindow(), 0u) << one.errorOutput();

    // Two windows, one of each copy (a window search by process matches any
    // window of the name, so the windows are counted).
    Program other (second);
    const auto windows = [] { return juce::StringArray::fromLines (xdotoolOutput ({ "search", "--onlyvisible", "--name", "^Quillmere Violin$" }).trim()).size(); };
    EXPECT_TRUE (waitUntil ([&] { return windows() == 2 || other.hasExited(); }, 30000));
    EXPECT_FALSE (other.hasExited()) << "another user's copy runs too: " << other.errorOutput();
    EXPECT_EQ (windows(), 2);

    Program again (first);
    ASSERT_TRUE (again.waitForExit (10000));
    EXPECT_EQ (again.exitStatus(), 0);
    EXPECT_TRUE (again.errorOutput().contains ("Quillmere Violin is already running.")) << again.errorOutput();
    EXPECT_FALSE (one.hasExited());

    EXPECT_TRUE (quitNormally (other));
    EXPECT_TRUE (quitNormally (one));

    if (::geteuid() != 0)
        GTEST_SKIP() << "running the program as another user needs root";

    // The machine-wide lock file, made by a user other than the one who
    // starts the program: that user cannot open it.
    const juce::File machineLock ("/var/tmp/juceAppLock_Quillmere Violin");
    if (! machineLock.exists())
        machineLock.create();
    struct stat info;
    ASSERT_EQ (::stat (machineLock.getFullPathName().toRawUTF8(), &info), 0);
    ASSERT_NE (info.st_uid, otherUser);

    Sandbox theirs;
    const auto environment = handOver (theirs, otherUser);

    Program theirFirst (theirs, environment, otherUser);
    ASSERT_NE (theirFirst.waitForWindow(), 0u) << theirFirst.errorOutput();
    ASSERT_FALSE (theirFirst.hasExited()) << theirFirst.errorOutput();

    Program theirSecond (theirs, environment, otherUser);
    ASSERT_TRUE (theirSecond.waitForExit (10000)) << "a second copy of the same user runs beside the first";
    EXPECT_TRUE (theirSecond.errorOutput().contains ("already running")) << theirSecond.errorOutput();

    EXPECT_TRUE (quitNormally (theirFirst));
    EXPECT_TRUE (theirs.settingsFile().existsAsFile());
}

// A lock file that cannot be trusted to keep a second copy out (not a regular
// file, a link, another user's) stops the start with the reason and the
// file's name: the settings are neither read into a second copy nor written.
TEST (StandaloneLock, ALockFileThatCannotBeUsedStopsTheStart)
{
    const struct
    {
        const char* what;
        std::function<bool (const juce::File& lock)> make;
        const char* reason;
        bool needsRoot = false;
    } cases[] = {
        { "a folder", [] (const juce::File& lock) { return lock.createDirectory().wasOk(); }, "cannot be opened" },
        { "a FIFO", [] (const juce::File& lock) { return ::mkfifo (lock.getFullPathName().toRawUTF8(), 0600) == 0; },
          "not a regular file" },
        { "a link", [] (const juce::File& lock)
          { return lock.getSiblingFile ("target").create().wasOk() && lock.getSiblingFile ("target").createSymbolicLink (lock, true); },
          "it is a link" },
        { "another user's file", [] (const juce::File& lock) { return lock.create().wasOk() && changeOwner (lock, otherUser); },
          "belongs to another user", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (c.needsRoot && ::geteuid() != 0)
            continue;

        Sandbox sandbox;
        sandbox.writeSettings ({});
        const auto before = bytesOf (sandbox.settingsFile());
        ASSERT_TRUE (before.has_value());
        ASSERT_TRUE (c.make (lockFileOf (sandbox)));

        Program program (sandbox);
        ASSERT_TRUE (program.waitForExit (10000));
        EXPECT_EQ (program.exitStatus(), 1);
        const auto errors = program.errorOutput();
        EXPECT_TRUE (errors.contains (lockFileOf (sandbox).getFullPathName()) && errors.contains (c.reason)) << errors;
        EXPECT_TRUE (bytesOf (sandbox.settingsFile()) == before);
    }
}

// A quit on a disk too full for the new settings: the old file stays whole
// (JUCE's own writer put a cut file in its place and ended with 0), the quit
// says why and ends with a failure. Temporary files that a copy killed while
// it saved left beside the settings are gone after the next start.
TEST (StandaloneSettings, AQuitOnAFullDiskKeepsTheOldSettingsAndSaysSo)
{
    Sandbox sandbox;
    juce::StringPairArray values;
    values.set ("windowX", "100");
    values.set ("windowY", "100");
    values.set ("notes", juce::String::repeatedString ("kept ", 1200));
    sandbox.writeSettings (values);
    const auto before = bytesOf (sandbox.settingsFile());
    ASSERT_TRUE (before.has_value() && before->getSize() > 4096);

    const auto folder = sandbox.settingsFile().getParentDirectory();
    for (const auto* suffix : { "0123456789abcdef", "fedcba9876543210", "00000000ffffffff" })
        ASSERT_TRUE (folder.getChildFile (".Quillmere Violin.settings.partial-" + juce::String (suffix)).replaceWithText ("cut"));

    std::unique_ptr<Program> program;
    {
        const FileSizeLimit fullDisk (4096);
        program = std::make_unique<Program> (sandbox);
    }

    ASSERT_NE (program->waitForWindow(), 0u) << program->errorOutput();
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*partial*"), 0);

    // The state is new to the file, so the quit has something to save.
    ASSERT_TRUE (quitNormally (*program));
    EXPECT_NE (program->exitStatus(), 0);
    const auto errors = program->errorOutput();
    EXPECT_TRUE (errors.contains ("could not be saved") && errors.contains (sandbox.settingsFile().getFullPathName())
                 && errors.contains ("File too large")) << errors;
    EXPECT_TRUE (bytesOf (sandbox.settingsFile()) == before);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*partial*"), 0);
}

namespace
{
// A small file system mounted at a folder while this lives, where this
// process may mount one (root).
struct MountedFolder
{
    explicit MountedFolder (const juce::File& where) : point (where)
    {
        point.createDirectory();
        mounted = ::mount ("tmpfs", point.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=1m") == 0;
    }

    ~MountedFolder()
    {
        if (mounted)
            ::umount2 (point.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool makeReadOnly() const
    {
        return ::mount ("tmpfs", point.getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    juce::File point;
    bool mounted = false;
};
} // namespace

// Settings that cannot be written (the settings folder is a file, the
// configuration folder is read-only): the start says so once, the program
// runs with what it could read, and the quit says that the settings were not
// saved, with the path and the reason, and ends with a failure. What was
// there is left as it was.
TEST (StandaloneSettings, SettingsThatCannotBeWrittenAreSaidAtStartAndAtQuit)
{
    for (const bool readOnly : { false, true })
    {
        SCOPED_TRACE (readOnly ? "a read-only configuration folder" : "the settings folder is a file");
        Sandbox sandbox;
        std::unique_ptr<MountedFolder> mount;
        const auto folder = sandbox.settingsFile().getParentDirectory();
        juce::File kept;

        if (readOnly)
        {
            mount = std::make_unique<MountedFolder> (sandbox.home().getChildFile (".config"));
            if (! mount->mounted)
            {
                std::cout << "[  SKIPPED ] this process may not mount a file system\n";
                continue;
            }

            juce::StringPairArray values;
            values.set ("windowX", "60");
            values.set ("windowY", "70");
            sandbox.writeSettings (values);
            ASSERT_TRUE (mount->makeReadOnly());
            kept = sandbox.settingsFile();
        }
        else
        {
            ASSERT_TRUE (folder.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (folder.replaceWithText ("not a folder"));
            kept = folder;
        }

        const auto before = bytesOf (kept);
        ASSERT_TRUE (before.has_value());

        Program program (sandbox);
        ASSERT_NE (program.waitForWindow(), 0u) << program.errorOutput();
        EXPECT_EQ (occurrences (program.errorOutput(), "cannot be saved"), 1) << program.errorOutput();

        ASSERT_TRUE (quitNormally (program));
        EXPECT_NE (program.exitStatus(), 0);
        const auto errors = program.errorOutput();
        EXPECT_EQ (occurrences (errors, "cannot be saved"), 1) << errors;
        EXPECT_TRUE (errors.contains ("could not be saved") && errors.contains (sandbox.settingsFile().getFullPathName())
                     && errors.contains (readOnly ? "Read-only file system" : "is a file, not a folder")) << errors;
        EXPECT_TRUE (bytesOf (kept) == before);
    }
}

// A settings file that the user may not read is not damaged: the start says
// that it cannot be read and why, leaves it where it is with its bytes and
// permissions, and the session keeps its settings to itself.
TEST (StandaloneSettings, ASettingsFileThatMayNotBeReadIsLeftInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "root reads every file; the program runs as another user, which needs root";

    Sandbox sandbox;
    juce::StringPairArray values;
    values.set ("windowX", "80");
    sandbox.writeSettings (values);
    const auto before = bytesOf (sandbox.settingsFile());
    ASSERT_TRUE (before.has_value());

    const auto environment = handOver (sandbox, otherUser);
    ASSERT_EQ (::chmod (sandbox.settingsFile().getFullPathName().toRawUTF8(), 0), 0);

    Program program (sandbox, environment, otherUser);
    ASSERT_NE (program.waitForWindow(), 0u) << program.errorOutput();
    ASSERT_TRUE (quitNormally (program));

    const auto errors = program.errorOutput();
    EXPECT_TRUE (errors.contains ("cannot be read") && errors.contains ("Permission denied")
                 && errors.contains (sandbox.settingsFile().getFullPathName())) << errors;
    EXPECT_FALSE (errors.contains ("damaged")) << errors;
    EXPECT_FALSE (sandbox.settingsFile().getSiblingFile ("Quillmere Violin.settings.damaged-1").exists());

    struct stat info;
    ASSERT_EQ (::stat (sandbox.settingsFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 07777, 0u);
    EXPECT_TRUE (bytesOf (sandbox.settingsFile()) == before);
}

namespace
{
// Chooses "Load a saved state..." from the Options menu, types the path into
// the chooser's file box and opens it, as a user does.
bool typeIntoTheLoadChooser (const ProgramWindow& window, const juce::String& path)
{
    const auto menu = window.openOptionsMenu();
    if (menu == 0)
        return false;

    // The item above the last separator: 12 pixels for the last item's half,
    // its other half, the separator's 10 and this item's half.
    const auto items = ProgramWindow (menu).bounds();
    if (! xdotool ({ "mousemove", juce::String (items.getCentreX()), juce::String (items.getBottom() - 44), "click", "1" }))
        return false;

    unsigned long chooser = 0;
    if (! waitUntil ([&] { return (chooser = findWindowNamed ("Load a saved state")) != 0; }, 10000))
        return false;

    // The file box lies along the chooser's foot, above its buttons. A path
    // typed there and confirmed opens its folder and names the file; the
    // second confirmation opens the file.
    const auto area = ProgramWindow (chooser).bounds();
    return xdotool ({ "mousemove", juce::String (area.getCentreX()), juce::String (area.getBottom() - 60), "click", "1" })
        && xdotool ({ "key", "ctrl+a" }) && xdotool ({ "type", "--delay", "20", path })
        && xdotool ({ "key", "Return" })
        && (std::this_thread::sleep_for (std::chrono::milliseconds (700)), xdotool ({ "key", "Return" }));
}
} // namespace

// A device or a pipe typed into the load chooser is refused at once with a
// message in the window (before, /dev/zero ate memory until the program died
// and a pipe froze it for good); the instrument keeps its state and the
// program goes on and quits normally.
TEST (StandaloneStateFiles, ADeviceOrAPipeTypedIntoTheLoadChooserIsRefusedWithAMessage)
{
    Sandbox sandbox;
    const auto pipe = sandbox.home().getChildFile ("a pipe");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

    Program program (sandbox);
    const ProgramWindow window (program.waitForWindow());
    ASSERT_NE (window.windowId(), 0u) << program.errorOutput();

    for (const auto& path : { pipe.getFullPathName(), juce::String ("/dev/zero") })
    {
        SCOPED_TRACE (path);
        ASSERT_TRUE (typeIntoTheLoadChooser (window, path));

        const auto message = [] { return findWindowNamed ("Couldn't load the state"); };
        ASSERT_TRUE (waitUntil ([&] { return message() != 0; }, 10000)) << "no message";
        EXPECT_FALSE (program.hasExited());
        window.capture (screenshotFolder().getChildFile ("load-refused.png"));

        ASSERT_TRUE (xdotool ({ "key", "Return" }));
        EXPECT_TRUE (waitUntil ([&] { return message() == 0; }, 10000));
    }

    ASSERT_TRUE (quitNormally (program));
    EXPECT_EQ (program.exitStatus(), 0) << program.errorOutput();
    const auto settings = sandbox.readSettings();
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (decodeState (settings->getValue ("filterState")).preset, "factory/Bright Live Player");
}
