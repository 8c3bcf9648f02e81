/*
 * Replaces a file by writing a hidden temporary file beside it and moving that over the target
 * only once every byte is written. On POSIX, open() resolves a link at the target, refuses
 * anything that is not a regular file, creates the temporary file exclusively and copies the old
 * permissions. CheckedFileStream then writes with retries and keeps the first failure. commit()
 * syncs, closes and renames, and the destructor unlinks the temporary file unless commit()
 * succeeded. The other branch does the same through JUCE, with a sticky ok flag and moveFileTo.
 * Calls go open(), writes to stream(), then commit(); replaceFileAtomically makes all three.
 */
#include "processor/AtomicFileWriter.h"

#include "processor/FileProblemText.h"

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstdlib>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace tovalin
{
#if ! JUCE_WINDOWS

CheckedFileStream::CheckedFileStream (int descriptor, juce::File file) : fd (descriptor), path (std::move (file)) {}

CheckedFileStream::~CheckedFileStream()
{
    closeDescriptor();
}

bool CheckedFileStream::setPosition (juce::int64 newPosition)
{
    // Once a failure is recorded, seeks and writes are refused, so a stream that broke part-way
    // never reaches commit() looking successful.
    if (! failure.wasOk())
        return false;

    if (::lseek (fd, static_cast<off_t> (newPosition), SEEK_SET) < 0)
        return failWithError (errno);

    position = newPosition;
    return true;
}

bool CheckedFileStream::write (const void* data, size_t size)
{
    if (! failure.wasOk())
        return false;

    auto* bytes = static_cast<const char*> (data);

    // ::write may take fewer bytes than asked, so the loop advances by what was written until size
    // reaches 0.
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return failWithError (errno);
        }

        // A write that takes no bytes would leave the loop spinning; it is reported as a full
        // disk, which ends it.
        if (written == 0)
            return failWithError (ENOSPC);

        bytes += written;
        size -= static_cast<size_t> (written);
        position += written;
    }

    return true;
}

juce::Result CheckedFileStream::finish (bool sync)
{
    // The sync is skipped after a failure, but the close is still tried so the descriptor is
    // released; a close error is kept only if nothing failed before.
    if (sync && failure.wasOk() && ::fsync (fd) != 0)
        failWithError (errno);

    if (fd >= 0 && ::close (fd) != 0 && failure.wasOk())
        failWithError (errno);

    // Set to -1 so that the destructor's closeDescriptor does not close the same number a second
    // time.
    fd = -1;
    return failure;
}

bool CheckedFileStream::fail (const juce::String& why)
{
    if (failure.wasOk())
        failure = juce::Result::fail ("cannot write " + quotedPath (path) + ": " + why);

    return false;
}

bool CheckedFileStream::failWithError (int error)
{
    return fail (systemErrorText (error));
}

void CheckedFileStream::closeDescriptor()
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

class AtomicFileWriter::CheckedStream final : public CheckedFileStream
{
public:
    using CheckedFileStream::CheckedFileStream;
};

AtomicFileWriter::AtomicFileWriter (const juce::File& file) : target (file), destination (file) {}

AtomicFileWriter::~AtomicFileWriter()
{
    // Closes without syncing; the bytes are thrown away anyway when the commit did not succeed.
    if (out != nullptr)
        out->closeDescriptor();

    // temporary stays an empty File until open() created one, so a writer that never opened
    // deletes nothing.
    if (! committed && temporary != juce::File())
        ::unlink (temporary.getFullPathName().toRawUTF8());
}

juce::Result AtomicFileWriter::open()
{
    jassert (out == nullptr);
    struct stat info;
    // lstat looks at a link itself rather than at what it points to; when it fails, errno is read
    // below to tell a missing file from another error.
    const bool exists = ::lstat (target.getFullPathName().toRawUTF8(), &info) == 0;

    if (exists && S_ISLNK (info.st_mode))
    {
        // realpath follows the whole chain of links, so destination is the real file and the link
        // itself survives the rename.
        char* resolved = ::realpath (target.getFullPathName().toRawUTF8(), nullptr);

        if (resolved == nullptr)
            return juce::Result::fail ("cannot write " + quotedPath (target) + ": it is a link to nothing that exists");

        destination = juce::File (juce::String::fromUTF8 (resolved));
        std::free (resolved);

        // Refreshes info so that the checks and the permission copy below apply to the file the
        // link points to, not to the link.
        if (::stat (destination.getFullPathName().toRawUTF8(), &info) != 0)
            return juce::Result::fail ("cannot write " + quotedPath (target) + ": " + systemErrorText (errno));
    }
    else if (! exists && errno != ENOENT)
    {
        // Only ENOENT means the target is simply new; any other lstat error, such as a refused
        // search permission, stops the open.
        return juce::Result::fail ("cannot write " + quotedPath (target) + ": " + systemErrorText (errno));
    }

    const bool replacing = exists;

    if (replacing && S_ISDIR (info.st_mode))
        return juce::Result::fail ("cannot write " + quotedPath (target) + ": it is a folder");

    if (replacing && ! S_ISREG (info.st_mode))
        return juce::Result::fail ("cannot write " + quotedPath (target) + ": it is not a regular file");

    const auto folder = destination.getParentDirectory();

    if (! folder.isDirectory())
        return juce::Result::fail ("cannot write " + quotedPath (target) + ": the folder " + quotedPath (folder)
                                   + " does not exist");

    // A name of our own that nobody else holds: O_EXCL refuses one that exists.
    auto& random = juce::Random::getSystemRandom();

    // EEXIST (the name is taken) and EINTR try again with a fresh suffix; any other error ends the
    // open.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // The 64-bit random value becomes at most 16 hex digits, padded with zeros; for "song.xml"
        // the name is ".song.xml.partial-" followed by those 16 digits.
        const auto suffix = juce::String::toHexString (random.nextInt64()).paddedLeft ('0', 16);
        const auto candidate = folder.getChildFile ("." + destination.getFileName() + temporaryInfix + suffix);
        // O_NOFOLLOW refuses a link already sitting at the chosen name, and the mode 0666 is
        // reduced by the umask.
        const int fd = ::open (candidate.getFullPathName().toRawUTF8(),
                               O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);

        if (fd < 0)
        {
            if (errno == EEXIST || errno == EINTR)
                continue;

            return juce::Result::fail ("cannot write " + quotedPath (target) + ": " + systemErrorText (errno));
        }

        // Recorded before fchmod, so that a failing fchmod still leaves the temporary file for the
        // destructor to unlink.
        temporary = candidate;
        out = std::make_unique<CheckedStream> (fd, destination);

        // A replaced file keeps who may read it; a new one follows the umask.
        if (replacing && ::fchmod (fd, info.st_mode & 07777) != 0)
            return juce::Result::fail ("cannot write " + quotedPath (target) + ": " + systemErrorText (errno));

        return juce::Result::ok();
    }

    return juce::Result::fail ("cannot write " + quotedPath (target) + ": no free temporary name beside it");
}

juce::OutputStream& AtomicFileWriter::stream()
{
    jassert (out != nullptr);
    return *out;
}

juce::Result AtomicFileWriter::commit()
{
    if (out == nullptr)
        return juce::Result::fail ("cannot write " + quotedPath (target) + ": it was never opened");

    // Syncs and closes the descriptor; a failure from any earlier write comes out here and stops
    // the rename.
    const auto written = out->finish (true);

    if (written.failed())
        return written;

    // The temporary file lies in the destination's folder, so the rename replaces the file in one
    // step.
    if (::rename (temporary.getFullPathName().toRawUTF8(), destination.getFullPathName().toRawUTF8()) != 0)
        return juce::Result::fail ("cannot write " + quotedPath (target) + ": " + systemErrorText (errno));

    // The replace has already happened, so a failure to open or sync the folder below is not
    // reported.
    committed = true;

    // The rename itself reaches the disk with the folder's entry.
    const int folder = ::open (destination.getParentDirectory().getFullPathName().toRawUTF8(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }

    return juce::Result::ok();
}

int AtomicFileWriter::removeLeftovers (const juce::File& target)
{
    // Matches the names open() creates: a dot, the file name, the infix, then the suffix.
    const auto prefix = "." + target.getFileName() + temporaryInfix;
    int removed = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false, "*",
                                                            juce::File::findFiles))
    {
        struct stat info;
        const auto path = entry.getFile().getFullPathName();

        // Only files that this writer could have made: regular, not links.
        if (::lstat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode)
            && entry.getFile().getFileName().startsWith (prefix) && ::unlink (path.toRawUTF8()) == 0)
            ++removed;
    }

    return removed;
}

#else

// Elsewhere the same steps through JUCE: a temporary file beside the target,
// the written size checked against what was asked, then a replacing move.
class AtomicFileWriter::CheckedStream final : public juce::OutputStream
{
public:
    explicit CheckedStream (const juce::File& file) : stream (file) {}

    void flush() override { stream.flush(); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    // The assignment inside the && keeps the first failure: once ok is false, no further call
    // reaches the stream.
    bool setPosition (juce::int64 p) override { return ok && (ok = stream.setPosition (p)); }

    bool write (const void* data, size_t size) override
    {
        return ok && (ok = stream.write (data, size));
    }

    juce::FileOutputStream stream;
    bool ok = true;
};

AtomicFileWriter::AtomicFileWriter (const juce::File& file) : target (file), destination (file) {}

AtomicFileWriter::~AtomicFileWriter()
{
    // Closes the stream before the temporary file is deleted.
    out = nullptr;

    if (! committed && temporary != juce::File())
        temporary.deleteFile();
}

juce::Result AtomicFileWriter::open()
{
    if (target.isDirectory())
        return juce::Result::fail ("cannot write " + quotedPath (target) + ": it is a folder");

    if (! target.getParentDirectory().isDirectory())
        return juce::Result::fail ("cannot write " + quotedPath (target) + ": the folder "
                                   + quotedPath (target.getParentDirectory()) + " does not exist");

    // Picks a name not yet present, from the dot, the target's name and the infix, ending in
    // ".tmp".
    temporary = target.getParentDirectory().getNonexistentChildFile (
        "." + target.getFileName() + temporaryInfix, ".tmp", false);
    out = std::make_unique<CheckedStream> (temporary);

    if (out->stream.failedToOpen())
        return juce::Result::fail ("cannot write " + quotedPath (target) + ": " + out->stream.getStatus().getErrorMessage());

    return juce::Result::ok();
}

juce::OutputStream& AtomicFileWriter::stream()
{
    return *out;
}

juce::Result AtomicFileWriter::commit()
{
    if (out == nullptr)
        return juce::Result::fail ("cannot write " + quotedPath (target) + ": it was never opened");

    out->stream.flush();
    // Both the sticky flag and the stream's own status must be clean before the move.
    const bool ok = out->ok && out->stream.getStatus().wasOk();
    out = nullptr;

    // The move replaces target directly; on this branch destination is never set to anything else.
    if (! ok || ! temporary.moveFileTo (target))
        return juce::Result::fail ("cannot write " + quotedPath (target));

    committed = true;
    return juce::Result::ok();
}

int AtomicFileWriter::removeLeftovers (const juce::File& target)
{
    int removed = 0;

    // The wildcard follows the same prefix that open() gives to temporary names.
    for (const auto& entry : juce::RangedDirectoryIterator (target.getParentDirectory(), false,
                                                            "." + target.getFileName() + temporaryInfix + "*"))
        removed += entry.getFile().deleteFile() ? 1 : 0;

    return removed;
}

#endif

juce::Result replaceFileAtomically (const juce::File& target, const void* data, size_t size)
{
    AtomicFileWriter writer (target);

    // When open() fails, nothing is written and the writer's destructor removes any temporary file
    // it made.
    if (auto opened = writer.open(); opened.failed())
        return opened;

    // A failed write is kept by the stream and said by the commit.
    writer.stream().write (data, size);
    return writer.commit();
}

} // namespace tovalin
