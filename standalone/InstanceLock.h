#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tovalin::gui
{

// Makes sure that only one copy of the program uses a settings file: two
// copies writing one file would each overwrite what the other saved. The lock
// is a file beside the settings ("Quillmere Violin.lock" in the settings
// folder), locked for as long as the program runs; the system releases it
// when the process ends, however it ends. Being in the user's own settings
// folder, it is per user: another user's copy never stands in the way, and a
// lock file that another user made elsewhere plays no part.
class InstanceLock
{
public:
    enum class Status
    {
        // This copy holds the lock: it may write the settings.
        locked,
        // Another running copy holds it: this one must end.
        heldByAnotherCopy,
        // The settings folder cannot be made or takes no new file (read-only,
        // not a folder, no permission, full): the settings cannot be written
        // by any copy, so this one may run, but never writes them.
        settingsFolderNotWritable,
        // The lock file is there but cannot be used (not a regular file,
        // another user's, locks not supported): whether another copy runs
        // cannot be known, so this one must not start.
        unusable
    };

    // Makes the settings folder when it is missing and takes the lock.
    explicit InstanceLock (const juce::File& settingsFile);

    // Releases the lock.
    ~InstanceLock();

    Status getStatus() const noexcept { return status; }
    bool isLocked() const noexcept { return status == Status::locked; }

    // What stood in the way, in words for the user (naming the path), when
    // the status is neither locked nor heldByAnotherCopy.
    const juce::String& getProblem() const noexcept { return problem; }

    const juce::File& getLockFile() const noexcept { return lockFile; }

private:
    juce::File lockFile;
    Status status = Status::unusable;
    juce::String problem;
    int descriptor = -1;
    std::unique_ptr<juce::InterProcessLock> systemLock; // where there are no file locks

    JUCE_DECLARE_NON_COPYABLE (InstanceLock)
};

} // namespace tovalin::gui
