/*
 * Checks the atomic file replacement. Each test writes through replaceFileAtomically (by way of
 * the write helper) or through an AtomicFileWriter in a temporary folder, then reads back the
 * contents, the permission bits and the folder listing to see that a failed write leaves the old
 * file as it was and that no temporary file stays beside it. Failures are provoked in three ways:
 * a per-process file size limit, a mounted tmpfs that is first filled and then remounted
 * read-only, and targets that are folders, pipes, devices or links. The tmpfs test skips itself
 * when the process may not mount.
 */
#include "processor/AtomicFileWriter.h"
#include "support/ProcessorFixture.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tovalin;

namespace
{
struct Folder : test::TemporaryDataFolder
{
    // Only names a child of the folder; nothing is created on disk.
    juce::File file (const char* name) const { return folder.getChildFile (name); }

    // Every name in the folder, to see that no temporary file is left.
    juce::StringArray names() const
    {
        juce::StringArray result;
        // ignoreHiddenFiles is not among the flags, so dot-named entries such as a leftover
        // partial file are listed too.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*",
                                                                juce::File::findFilesAndDirectories))
            result.add (entry.getFile().getFileName());
        // Sorted so the listing can be compared with an expected array whatever order the
        // directory returns.
        result.sort (false);
        return result;
    }
};

juce::Result write (const juce::File& target, const std::string& text)
{
    // Only size() bytes are written, so the string's terminator never reaches the file.
    return replaceFileAtomically (target, text.data(), text.size());
}

std::string contents (const juce::File& file)
{
    return file.loadFileAsString().toStdString();
}

mode_t modeOf (const juce::File& file)
{
    // lstat rather than stat, so a link reports its own mode and not its target's. If the call
    // fails, the zeroed struct gives a mode of 0.
    struct stat info {};
    ::lstat (file.getFullPathName().toRawUTF8(), &info);
    return info.st_mode;
}

// A small file system of its own, where one may be mounted (root, and a
// kernel that lets this process mount).
struct SmallFileSystem
{
    explicit SmallFileSystem (const juce::File& where, const char* options)
        : point (where)
    {
        // The mount point has to exist before mount can use it.
        point.createDirectory();
        // A refused mount (no root, or a kernel that forbids it) leaves mounted false, and the
        // test that uses this then skips.
        mounted = ::mount ("tmpfs", point.getFullPathName().toRawUTF8(), "tmpfs", 0, options) == 0;
    }

    ~SmallFileSystem()
    {
        // Unmounts only what this object mounted.
        if (mounted)
            ::umount (point.getFullPathName().toRawUTF8());
    }

    bool remountReadOnly()
    {
        // Remounting keeps the files that were written but makes every later write fail.
        return ::mount ("tmpfs", point.getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

    juce::File point;
    bool mounted = false;
};
} // namespace

TEST (AtomicFileWriter, WritesANewFileAndReplacesAnOldOneLeavingNothingBeside)
{
    Folder folder;
    const auto target = folder.file ("state.bin");

    ASSERT_TRUE (write (target, "first").wasOk());
    EXPECT_EQ (contents (target), "first");

    // The umask can only be read by setting it, so it is set to 0 and put straight back.
    const auto umaskNow = ::umask (0);
    ::umask (umaskNow);
    // With a umask of 022, for example, this expects 0666 & ~022 = 0644.
    EXPECT_EQ (modeOf (target) & 07777, 0666u & ~umaskNow) << "a new file follows the umask";

    ::chmod (target.getFullPathName().toRawUTF8(), 0640);
    ASSERT_TRUE (write (target, "second, longer").wasOk());
    EXPECT_EQ (contents (target), "second, longer");
    EXPECT_EQ (modeOf (target) & 07777, 0640u) << "a replaced file keeps its permissions";

    // Only the target remains, so the temporary file was renamed away or removed.
    EXPECT_EQ (folder.names(), juce::StringArray ("state.bin"));
}

TEST (AtomicFileWriter, AWriteThatFailsPartWayLeavesTheOldFileAsItWas)
{
    Folder folder;
    const auto target = folder.file ("settings.xml");
    const std::string good (5000, 'g');
    ASSERT_TRUE (write (target, good).wasOk());

    juce::Result result = juce::Result::ok();
    {
        // The old 5000-byte file is written before the limit exists. The 8000-byte one crosses
        // 4096 and fails, and the limit is lifted at the end of the scope, before anything is read
        // back.
        test::FileSizeLimit limit (4096);
        result = write (target, std::string (8000, 'n'));
    }

    EXPECT_TRUE (result.failed());
    // The message carries both the target's path and the system's text for the error.
    EXPECT_TRUE (result.getErrorMessage().contains (target.getFullPathName())) << result.getErrorMessage();
    EXPECT_TRUE (result.getErrorMessage().contains ("File too large")) << result.getErrorMessage();
    EXPECT_EQ (contents (target), good);
    EXPECT_EQ (folder.names(), juce::StringArray ("settings.xml"));
}

TEST (AtomicFileWriter, AFullOrReadOnlyFileSystemLeavesTheOldFileAsItWas)
{
    Folder folder;
    SmallFileSystem disk (folder.file ("disk"), "size=16k");

    if (! disk.mounted)
        GTEST_SKIP() << "this process may not mount a small file system";

    const auto target = disk.point.getChildFile ("settings.xml");
    const std::string good (5000, 'g');
    ASSERT_TRUE (write (target, good).wasOk());

    // Two pages are left: the new file does not fit beside the old one.
    ASSERT_TRUE (write (disk.point.getChildFile ("filler"), std::string (8192, 'f')).wasOk());
    const auto full = write (target, std::string (9000, 'n'));
    EXPECT_TRUE (full.getErrorMessage().contains ("No space left on device")) << full.getErrorMessage();
    EXPECT_EQ (contents (target), good);

    // The failure is caused by the read-only mount alone, since "new" is only three bytes.
    ASSERT_TRUE (disk.remountReadOnly());
    const auto readOnly = write (target, "new");
    EXPECT_TRUE (readOnly.getErrorMessage().contains ("Read-only file system")) << readOnly.getErrorMessage();
    EXPECT_EQ (contents (target), good);
}

TEST (AtomicFileWriter, RefusesEveryTargetThatIsNoRegularFileAndChangesNothing)
{
    Folder folder;
    folder.file ("a folder").createDirectory();
    ::mkfifo (folder.file ("a pipe").getFullPathName().toRawUTF8(), 0644);
    ::symlink (folder.file ("nothing").getFullPathName().toRawUTF8(),
               folder.file ("a dangling link").getFullPathName().toRawUTF8());
    // Snapshot of the listing, so that the checks after the loop can show that no case added or
    // removed an entry.
    const auto before = folder.names();

    const struct
    {
        juce::File target;
        const char* reason;
    } cases[] = {
        { folder.file ("a folder"), "it is a folder" },
        { folder.file ("a pipe"), "it is not a regular file" },
        { juce::File ("/dev/null"), "it is not a regular file" },
        { folder.file ("a dangling link"), "a link to nothing" },
        { folder.file ("missing/out.wav"), "does not exist" },
        { folder.file ("a pipe/out.wav"), "Not a directory" },
    };

    // Each case needs a failed result whose message holds its reason phrase. Both the missing
    // parent and the parent that is a pipe fail before any file could be made.
    for (const auto& c : cases)
    {
        const auto result = write (c.target, "bytes");
        EXPECT_TRUE (result.failed()) << c.target.getFullPathName();
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
    }

    EXPECT_EQ (folder.names(), before);
    EXPECT_TRUE (folder.file ("a folder").isDirectory());

    struct stat info {};
    ASSERT_EQ (::stat ("/dev/null", &info), 0);
    // /dev/null is still a character device, so it was not replaced by a regular file.
    EXPECT_TRUE (S_ISCHR (info.st_mode));
}

TEST (AtomicFileWriter, ALinkToAFileKeepsTheLinkAndReplacesWhatItPointsTo)
{
    Folder folder;
    const auto real = folder.file ("real.settings");
    const auto link = folder.file ("link.settings");
    ASSERT_TRUE (write (real, "old").wasOk());
    // The link holds the target's absolute path.
    ASSERT_EQ (::symlink (real.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    ASSERT_TRUE (write (link, "new").wasOk());

    // The link itself is still a link, and the new contents went to the file it points to.
    EXPECT_TRUE (S_ISLNK (modeOf (link)));
    EXPECT_EQ (contents (real), "new");
}

TEST (AtomicFileWriter, LeftoversOfAKilledWriterAreRemovedAndNothingElse)
{
    Folder folder;
    const auto target = folder.file ("Quillmere Violin.settings");
    ASSERT_TRUE (write (target, "kept").wasOk());

    {
        // A writer that never commits stands for a program killed mid-save.
        AtomicFileWriter abandoned (target);
        ASSERT_TRUE (abandoned.open().wasOk());
        abandoned.stream().write ("half", 4);
    }
    EXPECT_EQ (folder.names(), juce::StringArray ("Quillmere Violin.settings")) << "an abandoned write cleans up";

    // Leftovers are matched by the target's own name, so only the first of these two files belongs
    // to the target.
    const auto leftover = folder.file (".Quillmere Violin.settings.partial-0123456789abcdef");
    const auto other = folder.file (".Other.settings.partial-0123456789abcdef");
    ASSERT_TRUE (leftover.replaceWithText ("cut"));
    ASSERT_TRUE (other.replaceWithText ("not ours"));

    // Returns the number of files it removed: here just the one named after the target.
    EXPECT_EQ (AtomicFileWriter::removeLeftovers (target), 1);
    EXPECT_FALSE (leftover.exists());
    EXPECT_TRUE (other.exists());
    EXPECT_EQ (contents (target), "kept");
}
