#include "processor/TovalinViolinProcessor.h"
#include "standalone/StateFile.h"
#include "support/FileSizeLimit.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tovalin;
using namespace tovalin::gui;

namespace
{
struct Folder : test::TemporaryDataFolder
{
    juce::File file (const char* name) const { return folder.getChildFile (name); }
};

juce::File noPresets()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quillmere-no-presets-", "");
}

juce::MemoryBlock stateOf (TovalinViolinProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// The load on a thread of its own, so that a load that blocks fails the test
// instead of hanging it; nothing when it did not end in time.
std::optional<juce::Result> loadWithin (TovalinViolinProcessor& processor, const juce::File& file, std::chrono::seconds time)
{
    auto promise = std::make_shared<std::promise<juce::Result>>();
    auto future = promise->get_future();
    std::thread ([promise, &processor, file] { promise->set_value (loadStateFromFile (processor, file)); }).detach();

    if (future.wait_for (time) != std::future_status::ready)
        return std::nullopt;

    return future.get();
}
} // namespace

// What a user may pick by mistake or on purpose, none of which holds a
// state: each is refused at once, without reading it whole, with the file
// and the reason, and the instrument keeps its state.
TEST (StateFile, LoadingRefusesWhatCannotBeAStateAndKeepsTheCurrentOne)
{
    Folder folder;

    const auto fifo = folder.file ("a pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Sparse: larger than a state may be, without filling the disk.
    const auto huge = folder.file ("huge.bin");
    ASSERT_TRUE (huge.create().wasOk());
    ASSERT_EQ (::truncate (huge.getFullPathName().toRawUTF8(), 3LL << 30), 0);

    const auto justOver = folder.file ("just over.bin");
    ASSERT_TRUE (justOver.create().wasOk());
    ASSERT_EQ (::truncate (justOver.getFullPathName().toRawUTF8(), maximumStateFileSize + 1), 0);

    const auto text = folder.file ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not a state at all"));

    juce::MemoryBlock otherPlugin;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomeOtherSynth"), otherPlugin);
    const auto other = folder.file ("other.state");
    ASSERT_TRUE (other.replaceWithData (otherPlugin.getData(), otherPlugin.getSize()));

    const struct
    {
        juce::File file;
        const char* reason;
    } cases[] = {
        { juce::File ("/dev/zero"), "not a regular file" },
        { fifo, "not a regular file" },
        { folder.folder, "folder" },
        { folder.file ("missing"), "No such file" },
        { huge, "larger than a saved state can be" },
        { justOver, "larger than a saved state can be" },
        { text, "no saved state of Quillmere Violin" },
        { other, "no saved state of Quillmere Violin" },
    };

    TovalinViolinProcessor processor (noPresets());
    processor.stepPreset (1);
    const auto before = stateOf (processor);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        const auto result = loadWithin (processor, c.file, std::chrono::seconds (10));
        ASSERT_TRUE (result.has_value()) << "the load blocked";
        EXPECT_TRUE (result->failed());
        EXPECT_TRUE (result->getErrorMessage().contains (c.file.getFullPathName())) << result->getErrorMessage();
        EXPECT_TRUE (result->getErrorMessage().contains (c.reason)) << result->getErrorMessage();
        EXPECT_TRUE (stateOf (processor) == before);
    }
}

// A saved state loads back whole, from a file of its own or through a link.
TEST (StateFile, ASavedStateLoadsBack)
{
    Folder folder;
    const auto file = folder.file ("my sound.state");

    TovalinViolinProcessor saved (noPresets());
    saved.stepPreset (3);
    saved.setEditorScale (1.5f);
    ASSERT_TRUE (saveStateToFile (saved, file).wasOk());

    ASSERT_TRUE (file.getSiblingFile ("link").exists() || file.createSymbolicLink (file.getSiblingFile ("link"), true));

    for (const auto& from : { file, file.getSiblingFile ("link") })
    {
        TovalinViolinProcessor loaded (noPresets());
        const auto result = loadStateFromFile (loaded, from);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_TRUE (stateOf (loaded) == stateOf (saved));
    }
}

// A save that cannot be completed (the disk fills part-way, the place is a
// folder or lies in no folder) says so with the file, and leaves what was
// there as it was: never a cut file in place of a good one.
TEST (StateFile, AFailedSaveSaysWhyAndKeepsTheOldFile)
{
    Folder folder;
    const auto file = folder.file ("good.state");

    TovalinViolinProcessor processor (noPresets());
    ASSERT_TRUE (saveStateToFile (processor, file).wasOk());
    const auto good = file.loadFileAsString();
    processor.stepPreset (1);

    {
        const test::FileSizeLimit fullDisk (512);
        const auto result = saveStateToFile (processor, file);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (file.getFullPathName())) << result.getErrorMessage();
    }

    EXPECT_EQ (file.loadFileAsString(), good);
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "a temporary file was left";

    for (const auto& target : { folder.folder, folder.file ("no such folder/x.state") })
    {
        const auto result = saveStateToFile (processor, target);
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (target.getFullPathName())) << result.getErrorMessage();
    }

    EXPECT_TRUE (folder.folder.isDirectory());
    EXPECT_EQ (file.loadFileAsString(), good);
}
