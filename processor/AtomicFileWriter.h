#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tovalin
{

#if ! JUCE_WINDOWS
// An output stream straight onto an open file descriptor, which it owns:
// short writes are retried until every byte is written or the system says
// why it cannot be, and the first failure sticks, making every later write
// fail too. Failures read "cannot write "<path>": <reason>".
class CheckedFileStream : public juce::OutputStream
{
public:
    CheckedFileStream (int descriptor, juce::File file);
    ~CheckedFileStream() override;

    void flush() override {}
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t size) override;

    // Syncs (when asked) and closes the descriptor: the first failure of
    // all, or ok.
    juce::Result finish (bool sync);

    const juce::Result& status() const noexcept { return failure; }

    // Keeps the first failure; always false.
    bool fail (const juce::String& reason);
    bool failWithError (int error);

    void closeDescriptor();

private:
    int fd;
    juce::File path;
    juce::int64 position = 0;
    juce::Result failure = juce::Result::ok();
};
#endif

// Replaces a file in one step, so that whoever reads it later finds either
// the old bytes or the complete new ones, never a cut file: the new bytes go
// into a temporary file beside the target, every write is checked (JUCE's
// FileOutputStream lets a short write on a full disk pass unnoticed), the
// file is synced and only then renamed over the target. On any failure the
// target stays as it was and the temporary file is removed.
//
// Only a regular file is ever replaced: a target that is a folder, a device,
// a pipe or a socket is refused, so that a mistyped path cannot turn
// something the user owns into a file of ours. A link to a regular file is
// followed and the file it points to is replaced, keeping the link. A new
// file gets the permissions the user's umask gives; a replaced one keeps its
// own.
//
// Failures are said in words for the user, naming the path and the reason
// ("No space left on device", "Permission denied").
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter (const juce::File& target);

    // Removes the temporary file unless commit() succeeded.
    ~AtomicFileWriter();

    // Checks the target and makes the temporary file beside it.
    juce::Result open();

    // Where the new bytes go, once open() succeeded: seekable, and a write
    // that fails makes every later one fail too, and commit() with it.
    juce::OutputStream& stream();

    // Syncs the new bytes and renames them over the target.
    juce::Result commit();

    // The file that a successful commit() replaces: the target, or the file
    // a link at the target points to.
    const juce::File& getDestination() const { return destination; }

    // Temporary files are named after their target with this between a
    // leading dot and a random suffix, so that those left by a program that
    // was killed while it wrote can be found again.
    static constexpr const char* temporaryInfix = ".partial-";

    // Removes temporary files that an earlier writer of this target left
    // behind (a program killed during a save). Only for a target that no
    // other process writes at the same time. Returns how many it removed.
    static int removeLeftovers (const juce::File& target);

private:
    class CheckedStream;

    juce::File target, destination, temporary;
    std::unique_ptr<CheckedStream> out;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicFileWriter)
};

// The whole of `data` written over `target` through an AtomicFileWriter.
juce::Result replaceFileAtomically (const juce::File& target, const void* data, size_t size);

} // namespace tovalin
