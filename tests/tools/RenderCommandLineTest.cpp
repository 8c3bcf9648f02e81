// The offline renderer run as its users run it: an argument it cannot use
// ends it with a message on stderr and status 1 before anything is rendered
// or written, and arguments at the edges of what it takes still render. It
// never destroys a file it did not make: whatever it cannot write leaves
// what was there as it was.

#include "tools/OfflineRender.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{
struct Outcome
{
    int status = -1;
    juce::String errors; // what the program wrote on stderr
};

// `prefix` runs the program through another one, such as prlimit.
Outcome runRenderer (const juce::StringArray& arguments, const juce::StringArray& prefix = {})
{
    juce::StringArray command (prefix);
    command.add (QUILLMERE_RENDER_PROGRAM);
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdErr))
        return {};

    Outcome outcome;
    outcome.errors = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    outcome.status = static_cast<int> (process.getExitCode());
    return outcome;
}

class RenderCommandLine : public ::testing::Test
{
protected:
    juce::TemporaryFile folder;
    juce::File output;

    void SetUp() override
    {
        ASSERT_TRUE (folder.getFile().createDirectory());
        output = folder.getFile().getChildFile ("out.wav");
    }

    void TearDown() override { folder.getFile().deleteRecursively(); }

    Outcome render (const juce::StringArray& options) const
    {
        juce::StringArray arguments { QUILLMERE_DEMO_MIDI, output.getFullPathName() };
        arguments.addArray (options);
        return runRenderer (arguments);
    }

    juce::File file (const char* name) const { return folder.getFile().getChildFile (name); }

    // Every name in the folder, to see that nothing was added or left behind.
    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& entry : juce::RangedDirectoryIterator (folder.getFile(), false, "*",
                                                                juce::File::findFilesAndDirectories))
            result.add (entry.getFile().getFileName());
        result.sort (false);
        return result;
    }
};

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// A device node of our own with the numbers of a system device, so that a
// renderer that replaced it would harm nothing; false where nodes cannot be made.
bool makeDevice (const juce::File& where, unsigned major, unsigned minor)
{
    return ::mknod (where.getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (major, minor)) == 0;
}

bool isDevice (const juce::File& file, unsigned major, unsigned minor)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISCHR (info.st_mode)
           && info.st_rdev == makedev (major, minor);
}
} // namespace

TEST_F (RenderCommandLine, RefusesEveryValueItCannotUseBeforeRendering)
{
    struct Case
    {
        const char* what;
        std::vector<const char*> options;
        const char* says; // part of the message
    };

    const Case cases[] = {
        { "a value that is no number", { "--param", "vibrato=abc" }, "--param vibrato takes a finite number, not \"abc\"" },
        { "a value with trailing text", { "--param", "reverb=0.4x" }, "--param reverb takes a finite number, not \"0.4x\"" },
        { "an infinite value", { "--param", "vibrato=inf" }, "--param vibrato takes a finite number, not \"inf\"" },
        { "a value that is not a number at all", { "--param", "a4=nan" }, "--param a4 takes a finite number, not \"nan\"" },
        { "a value above its range", { "--param", "vibrato=1.01" }, "vibrato takes values from 0 to 1, not 1.01" },
        { "a value below its range", { "--param", "a4=400" }, "a4 takes values from 415 to 466, not 400" },
        { "a choice between two items", { "--param", "articulation=1.5" }, "articulation takes an item number from 0 to 2, not 1.5" },
        { "a choice past the last item", { "--param", "string=5" }, "string takes an item number from 0 to 4, not 5" },
        { "an unknown parameter", { "--param", "vibratoo=0.5" }, "no parameter \"vibratoo\"" },
        { "a parameter without a value", { "--param", "vibrato" }, "--param takes <identifier>=<value>" },
        { "a value without a parameter", { "--param", "=0.5" }, "--param takes <identifier>=<value>" },
        { "an unknown preset", { "--preset", "factory/No Such Preset" }, "no preset with the key \"factory/No Such Preset\"" },
        { "a negative length", { "--length", "-5" }, "--length takes a number of seconds above 0, not \"-5\"" },
        { "a length of nothing", { "--length", "0" }, "--length takes a number of seconds above 0, not \"0\"" },
        { "a length that is no number", { "--length", "nan" }, "--length takes a number of seconds above 0, not \"nan\"" },
        { "a length too long to hold", { "--length", "1e7" }, "--length 1e+07 is too long: at 48000 Hz a render lasts at most" },
        { "a negative tail", { "--tail", "-1" }, "--tail takes a number of seconds from 0 up, not \"-1\"" },
        { "a tail too long to hold", { "--tail", "1e9" }, "the MIDI file's length plus the tail" },
        { "a rate below the range", { "--rate", "4000" }, "--rate takes a sample rate from 8000 to 384000 Hz, not \"4000\"" },
        { "a rate above the range", { "--rate", "400000" }, "--rate takes a sample rate from 8000 to 384000 Hz" },
        { "a rate with its unit", { "--rate", "48kHz" }, "--rate takes a sample rate from 8000 to 384000 Hz, not \"48kHz\"" },
        { "a block size of 0", { "--block", "0" }, "--block takes a whole number of samples from 1 to 65536, not \"0\"" },
        { "a fractional block size", { "--block", "64.5" }, "--block takes a whole number of samples" },
        { "a huge block size", { "--block", "100000000" }, "--block takes a whole number of samples" },
        { "a data folder that is not there", { "--data-folder", "no such folder" }, "--data-folder takes a folder" },
        { "an option without its value", { "--rate" }, "--rate needs a value" },
        { "an unknown option", { "--speed", "2" }, "unknown option \"--speed\"" },
        { "a bad value after good ones", { "--rate", "44100", "--param", "reverb=0.3", "--block", "-64" }, "--block takes" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::StringArray options;
        for (const char* option : c.options)
            options.add (option);

        const auto outcome = render (options);
        EXPECT_EQ (outcome.status, 1);
        EXPECT_TRUE (outcome.errors.contains (c.says)) << outcome.errors;
        EXPECT_FALSE (output.exists());
    }
}

TEST_F (RenderCommandLine, FilesComeFirst)
{
    for (const auto& arguments : { juce::StringArray {}, juce::StringArray { QUILLMERE_DEMO_MIDI },
                                   juce::StringArray { "--rate", "44100", QUILLMERE_DEMO_MIDI, output.getFullPathName() } })
    {
        SCOPED_TRACE (arguments.joinIntoString (" "));
        const auto outcome = runRenderer (arguments);
        EXPECT_EQ (outcome.status, 1);
        EXPECT_TRUE (outcome.errors.contains ("the MIDI file and the WAV file come first")) << outcome.errors;
        EXPECT_FALSE (output.exists());
    }
}

// The edges of every range are usable, and the length asked for is the length written.
TEST_F (RenderCommandLine, RendersWithValuesAtTheEdgesOfTheirRanges)
{
    const auto presets = folder.getFile().getChildFile ("data").getChildFile ("Presets");
    ASSERT_TRUE (presets.createDirectory());
    ASSERT_TRUE (presets.getChildFile ("Mine.violinpreset")
                     .replaceWithText (R"({ "name": "Mine", "category": "Character", "params": { "contact": 0.3 } })"));

    const auto outcome = render ({ "--rate", "8000", "--block", "1", "--length", "0.05", "--tail", "0", "--data-folder",
                                   folder.getFile().getChildFile ("data").getFullPathName(), "--preset", "user/Mine", "--param",
                                   "vibrato=1", "--param", "a4=415", "--param", "tone=-1", "--param", "articulation=2", "--param",
                                   "volume=+12" });
    ASSERT_EQ (outcome.status, 0) << outcome.errors;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (output), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 8000.0);
    EXPECT_EQ (reader->lengthInSamples, 400);
}

// The input by any name, a folder, and whatever is no file are refused with
// the reason before the render, and stay exactly as they were.
TEST_F (RenderCommandLine, NeverWritesOverWhatItDidNotMake)
{
    const auto input = file ("in.mid");
    ASSERT_TRUE (juce::File (QUILLMERE_DEMO_MIDI).copyFileTo (input));
    const auto midi = bytesOf (input);
    ASSERT_EQ (::symlink ("in.mid", file ("link.mid").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::link (input.getFullPathName().toRawUTF8(), file ("hard.mid").getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (file ("empty").createDirectory());
    ASSERT_EQ (::mkfifo (file ("pipe").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ (::symlink ("nothing", file ("dangling").getFullPathName().toRawUTF8()), 0);
    const auto before = names();

    struct Case
    {
        const char* what;
        juce::String output;
        const char* says;
    };

    const auto path = [this] (const char* name) { return file (name).getFullPathName(); };
    const Case cases[] = {
        { "the input itself", path ("in.mid"), "it is the MIDI file being rendered" },
        { "the input by another spelling", path ("empty") + "/../in.mid", "it is the MIDI file being rendered" },
        { "a link to the input", path ("link.mid"), "it is the MIDI file being rendered" },
        { "a second name of the input", path ("hard.mid"), "it is the MIDI file being rendered" },
        { "an empty folder", path ("empty"), "it is a folder" },
        { "a pipe", path ("pipe"), "it is not a regular file" },
        { "a link to nothing", path ("dangling"), "a link to nothing" },
        { "a folder that is not there", path ("missing") + "/out.wav", "does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto outcome = runRenderer ({ input.getFullPathName(), c.output });
        EXPECT_EQ (outcome.status, 1);
        EXPECT_TRUE (outcome.errors.contains (c.says)) << outcome.errors;
        EXPECT_TRUE (bytesOf (input) == midi) << "the MIDI file changed";
        EXPECT_EQ (names(), before);
        EXPECT_TRUE (file ("empty").isDirectory());
        EXPECT_FALSE (file ("empty").getChildFile ("in.mid").exists());
    }
}

// A render refused for its output has not run: a long one is not wasted.
TEST_F (RenderCommandLine, AnOutputItCannotWriteIsFoundBeforeRendering)
{
    const auto input = file ("in.mid");
    ASSERT_TRUE (juce::File (QUILLMERE_DEMO_MIDI).copyFileTo (input));
    ASSERT_TRUE (file ("a folder").createDirectory());

    for (const auto& target : { file ("missing").getChildFile ("out.wav"), file ("a folder"), input })
    {
        SCOPED_TRACE (target.getFullPathName());
        tovalin::tools::RenderCommand command;
        ASSERT_EQ (tovalin::tools::parseRenderCommand ({ input.getFullPathName(), target.getFullPathName() },
                                                       folder.getFile(), command),
                   juce::String());

        int blocks = 0;
        command.settings.beforeBlock = [&blocks] (tovalin::TovalinViolinProcessor&, int) { ++blocks; };
        juce::String report;
        EXPECT_TRUE (tovalin::tools::runRenderCommand (command, report).startsWith ("cannot write"));
        EXPECT_EQ (blocks, 0);
    }
}

// A write that fails part-way, as on a full disk, says why, ends with status
// 1 and leaves the older file whole, with nothing beside it.
TEST_F (RenderCommandLine, AFailedWriteLeavesTheOlderFileAsItWas)
{
    ASSERT_EQ (render ({ "--length", "0.1" }).status, 0);
    const auto older = bytesOf (output);
    const auto before = names();

    const juce::File prlimit ("/usr/bin/prlimit");

    if (! prlimit.existsAsFile())
        GTEST_SKIP() << "no prlimit to limit the renderer's file size";

    // Files may grow to 64 KB in the renderer's process; one second of audio is 288 KB.
    const auto outcome = runRenderer ({ QUILLMERE_DEMO_MIDI, output.getFullPathName(), "--length", "1" },
                                      { prlimit.getFullPathName(), "--fsize=65536" });

    EXPECT_EQ (outcome.status, 1);
    EXPECT_TRUE (outcome.errors.contains ("cannot write \"" + output.getFullPathName() + "\": File too large"))
        << outcome.errors;
    EXPECT_TRUE (bytesOf (output) == older) << "the older file changed";
    EXPECT_EQ (names(), before);
}

// A character device is written where it is and stays a device; one that
// fails says why. Nodes of the test's own stand for /dev/null and /dev/full.
TEST_F (RenderCommandLine, WritesToACharacterDeviceWithoutReplacingIt)
{
    const auto null = file ("null");
    const auto full = file ("full");

    if (! makeDevice (null, 1, 3) || ! makeDevice (full, 1, 7))
        GTEST_SKIP() << "this process may not make device nodes";

    const auto written = runRenderer ({ QUILLMERE_DEMO_MIDI, null.getFullPathName(), "--length", "0.1" });
    EXPECT_EQ (written.status, 0) << written.errors;
    EXPECT_TRUE (isDevice (null, 1, 3));

    const auto failed = runRenderer ({ QUILLMERE_DEMO_MIDI, full.getFullPathName(), "--length", "0.1" });
    EXPECT_EQ (failed.status, 1);
    EXPECT_TRUE (failed.errors.contains ("cannot write \"" + full.getFullPathName() + "\": No space left on device"))
        << failed.errors;
    EXPECT_TRUE (isDevice (full, 1, 7));
    EXPECT_EQ (names(), juce::StringArray ("full", "null"));
}

// A terminal cannot seek back to fill in the WAV header: it is refused
// before the render, with nothing written to it.
TEST_F (RenderCommandLine, RefusesADeviceThatCannotSeekBack)
{
    const int terminal = ::posix_openpt (O_RDWR | O_NOCTTY);

    if (terminal < 0 || ::grantpt (terminal) != 0 || ::unlockpt (terminal) != 0)
        GTEST_SKIP() << "no pseudo-terminal to write to";

    const juce::String name (::ptsname (terminal));
    const auto outcome = runRenderer ({ QUILLMERE_DEMO_MIDI, name });
    EXPECT_EQ (outcome.status, 1);
    EXPECT_TRUE (outcome.errors.contains ("cannot write \"" + name + "\": it is a device that cannot go back"))
        << outcome.errors;

    int waiting = -1;
    EXPECT_EQ (::ioctl (terminal, FIONREAD, &waiting), 0);
    EXPECT_EQ (waiting, 0) << "bytes reached the terminal";
    ::close (terminal);
}
