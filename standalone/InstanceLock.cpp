#include "standalone/InstanceLock.h"

#include "processor/FileProblemText.h"
#include "standalone/SettingsFile.h"

#include <cerrno>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/file.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace tovalin::gui
{
InstanceLock::InstanceLock (const juce::File& settingsFile)
    : lockFile (settingsFile.getSiblingFile (settingsFile.getFileNameWithoutExtension() + ".lock"))
{
    const auto folder = settingsFile.getParentDirectory();

    if (const auto made = makeSettingsFolder (settingsFile); made.failed())
    {
        status = Status::settingsFolderNotWritable;
        problem = made.getErrorMessage();
        return;
    }

   #if JUCE_WINDOWS
    // A named lock per settings file: the name of the file is per user.
    systemLock = std::make_unique<juce::InterProcessLock> (
        "QuillmereViolin-" + juce::String::toHexString (lockFile.getFullPathName().hashCode64()));
    status = systemLock->enter (0) ? Status::locked : Status::heldByAnotherCopy;
   #else
    const auto path = lockFile.getFullPathName();
    struct stat info;
    const bool existed = ::lstat (path.toRawUTF8(), &info) == 0;

    // Never through a link, and never blocking on a pipe or a device that
    // someone put in its place: those are refused below.
    descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);

    if (descriptor < 0)
    {
        const auto error = errno;

        // A folder that takes no new file takes no settings file either.
        if (! existed)
        {
            status = Status::settingsFolderNotWritable;
            problem = "no file can be made in the settings folder " + quotedPath (folder) + ": " + systemErrorText (error);
            return;
        }

        problem = "the lock file " + quotedPath (lockFile) + " cannot be opened: "
                  + (error == ELOOP ? juce::String ("it is a link") : systemErrorText (error));
        return;
    }

    if (::fstat (descriptor, &info) != 0)
    {
        problem = "the lock file " + quotedPath (lockFile) + " cannot be examined: " + systemErrorText (errno);
        return;
    }

    if (! S_ISREG (info.st_mode))
    {
        problem = "the lock file " + quotedPath (lockFile) + " is not a regular file";
        return;
    }

    // Another user's file in the settings folder may be replaced by that
    // user at any time, and a lock on it would then guard nothing.
    if (info.st_uid != ::geteuid())
    {
        problem = "the lock file " + quotedPath (lockFile) + " belongs to another user (user id "
                  + juce::String ((juce::int64) info.st_uid) + ")";
        return;
    }

    while (::flock (descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        const auto error = errno;

        if (error == EINTR)
            continue;

        if (error == EWOULDBLOCK)
            status = Status::heldByAnotherCopy;
        else
            problem = "the lock file " + quotedPath (lockFile) + " cannot be locked: " + systemErrorText (error);

        return;
    }

    status = Status::locked;
   #endif
}

InstanceLock::~InstanceLock()
{
   #if ! JUCE_WINDOWS
    // Closing releases the lock. The file stays: removing it could let a
    // copy that opened it just before lock a file that no longer counts.
    if (descriptor >= 0)
        ::close (descriptor);
   #endif
}

} // namespace tovalin::gui
