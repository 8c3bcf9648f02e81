// The offline renderer run as its users run it: an argument it cannot use
// ends it with a message on stderr and status 1 before anything is rendered
// or written, and arguments at the edges of what it takes still render.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

namespace
{
struct Outcome
{
    int status = -1;
    juce::String errors; // what the program wrote on stderr
};

Outcome runRenderer (const juce::StringArray& arguments)
{
    juce::StringArray command { QUILLMERE_RENDER_PROGRAM };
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
};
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
