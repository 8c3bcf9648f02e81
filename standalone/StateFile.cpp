/*
 * Loads and saves the processor's whole state as a file. loadStateFromFile first rejects the path
 * through problemBeforeReading, then reads at most maximumStateFileSize bytes with
 * readRegularFile. It hands those bytes to the violin processor's restoreState, which can refuse
 * them, or to setStateInformation for any other processor. saveStateToFile asks the processor for
 * its state and writes it with replaceFileAtomically. Each failure comes back as a juce::Result
 * whose message names the quoted file.
 */
#include "standalone/StateFile.h"

#include "processor/AtomicFileWriter.h"
#include "processor/FileProblemText.h"
#include "processor/TovalinViolinProcessor.h"

#include <cerrno>
#include <cstring>
#include <limits>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace tovalin::gui
{
namespace
{
// Why the file cannot hold a saved state, judged before a byte is read; or
// nothing.
juce::String problemBeforeReading (const juce::File& file)
{
   #if JUCE_WINDOWS
    // On Windows the checks go through juce::File; elsewhere a single stat call answers what the
    // file is and how large it is.
    if (file.isDirectory())
        return "it is a folder";

    if (! file.existsAsFile())
        return "it does not exist";

    if (file.getSize() > maximumStateFileSize)
        return "it is larger than a saved state can be (" + juce::File::descriptionOfSizeInBytes (maximumStateFileSize)
               + ")";

    return {};
   #else
    const auto path = file.getFullPathName();
    struct stat info;

    // stat follows a symbolic link, so a link is judged by what it points to; a missing path
    // yields the system's own text for errno.
    if (::stat (path.toRawUTF8(), &info) != 0)
        return std::strerror (errno);

    if (S_ISDIR (info.st_mode))
        return "it is a folder";

    // Only a regular file gets past this point, so a read can neither block on a device or pipe
    // nor run without end.
    if (! S_ISREG (info.st_mode))
        return "it is not a regular file (a device, a pipe or a socket)";

    // The size is rejected before any byte is read; readRegularFile checks the limit again on the
    // open file.
    if (info.st_size > maximumStateFileSize)
        return "it is larger than a saved state can be (" + juce::File::descriptionOfSizeInBytes (maximumStateFileSize)
               + ")";

    // The file's type and size are acceptable; whatever whyRegularFileIsUnreadable answers, empty
    // for nothing, is the result.
    return whyRegularFileIsUnreadable (file);
   #endif
}
} // namespace

juce::Result loadStateFromFile (juce::AudioProcessor& processor, const juce::File& file)
{
    // Every failure message has the form: quoted path, " cannot be loaded: ", reason, ".".
    const auto fail = [&file] (const juce::String& reason)
    { return juce::Result::fail (quotedPath (file) + " cannot be loaded: " + reason + "."); };

    if (const auto problem = problemBeforeReading (file); problem.isNotEmpty())
        return fail (problem);

    // Checked again on the open file, which may have changed meanwhile.
    const auto bytes = readRegularFile (file, maximumStateFileSize);

    if (! bytes.has_value())
        return fail ("it could not be read whole");

    // The block's size is a size_t but the state calls take an int, so a larger block is refused
    // before the narrowing cast.
    if (bytes->getSize() > static_cast<size_t> (std::numeric_limits<int>::max()))
        return fail ("it is too large");

    const auto size = static_cast<int> (bytes->getSize());

    // Only restoreState can report a refusal; setStateInformation returns nothing, so a load into
    // any other processor counts as a success once the bytes are read.
    if (auto* violin = dynamic_cast<TovalinViolinProcessor*> (&processor))
    {
        if (! violin->restoreState (bytes->getData(), size))
            return fail ("it holds no saved state of Quillmere Violin that this program can read");
    }
    else
    {
        processor.setStateInformation (bytes->getData(), size);
    }

    return juce::Result::ok();
}

juce::Result saveStateToFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // With an empty state nothing is written, so a file already at the path is left as it was.
    if (state.isEmpty())
        return juce::Result::fail ("The state could not be saved to " + quotedPath (file) + ": the instrument gave no state.");

    return replaceFileAtomically (file, state.getData(), state.getSize());
}

} // namespace tovalin::gui
