/*
 * Turns the tool's command line into a RenderCommand, then carries it out: runRenderCommand calls
 * readMidiFile, renderFrames, checkOutput, configureProcessor, render and writeWav in that order,
 * and the first non-empty error text ends the run. The output is checked before the processor is
 * built, so a bad target fails before any rendering. render hosts the processor block by block,
 * placing the merged MIDI events at sample offsets inside each block and copying every block's
 * output into one buffer in memory. On non-Windows systems, an existing character device goes
 * through DeviceStream and is written in place, and every other target goes through
 * AtomicFileWriter.
 */
#include "tools/OfflineRender.h"

#include "engine/ViolinEngine.h"
#include "processor/AtomicFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#if ! JUCE_WINDOWS
 #include <cerrno>
 #include <cstring>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace tovalin::tools
{
namespace
{
// A whole argument as a finite number: decimal or exponent notation with an
// optional sign, spaces around it ignored, read the same in every locale.
bool parseNumber (const juce::String& text, double& value)
{
    std::string s = text.trim().toStdString();

    // Only one leading '+' is removed, because from_chars accepts a '-' but never a '+'; " +2.5e3
    // " trims to "+2.5e3", becomes "2.5e3" and reads as 2500.
    if (! s.empty() && s.front() == '+')
        s.erase (0, 1);

    // This rejects "++1" and "+ 5", which leave a second sign or a space after the first '+' is
    // removed, and it also rejects empty or all-space text.
    if (s.empty() || s.front() == '+' || std::isspace (static_cast<unsigned char> (s.front())))
        return false;

    const char* end = s.data() + s.size();
    // from_chars ignores the locale, so "0.5" reads the same where the decimal mark is a comma.
    const auto [stop, error] = std::from_chars (s.data(), end, value);
    // The whole text must be used and the result finite, so "1.5x" fails at the stop check, and
    // "inf" and "nan" parse but fail isfinite.
    return error == std::errc() && stop == end && std::isfinite (value);
}

std::string numberText (double value)
{
    std::ostringstream text;
    // The classic locale keeps a '.' decimal mark and no digit grouping in messages; default
    // stream precision gives six significant digits, so 0.1234567 prints as "0.123457".
    text.imbue (std::locale::classic());
    text << value;
    return text.str();
}

juce::String inQuotes (const juce::String& text)
{
    return "\"" + text + "\"";
}
} // namespace

juce::String parseRenderCommand (const juce::StringArray& args, const juce::File& workingFolder, RenderCommand& command)
{
    // Resetting first means a caller's earlier values never leak into this parse.
    command = RenderCommand();

    // --help counts anywhere, even beside invalid arguments, and skips every other check.
    if (args.contains ("--help"))
    {
        command.help = true;
        return {};
    }

    // Two positional paths must lead, so "x.wav --rate 44100" is refused rather than treating
    // "--rate" as the WAV path.
    if (args.size() < 2 || args[0].startsWith ("--") || args[1].startsWith ("--"))
        return "the MIDI file and the WAV file come first, then the options";

    command.input = workingFolder.getChildFile (args[0]);
    command.output = workingFolder.getChildFile (args[1]);
    auto& settings = command.settings;

    // Options come in name/value pairs, so i steps by two; a repeated option simply overwrites,
    // except --param, which appends.
    for (int i = 2; i < args.size(); i += 2)
    {
        const auto option = args[i];
        const bool known = option == "--rate" || option == "--block" || option == "--length" || option == "--tail"
                           || option == "--preset" || option == "--param" || option == "--data-folder";

        // The option's name is checked before its value, so a misspelt last option says "unknown"
        // rather than "needs a value".
        if (! known)
            return "unknown option " + inQuotes (option) + " (--help lists the options)";

        if (i + 1 >= args.size())
            return option + " needs a value";

        const auto value = args[i + 1];
        double number = 0.0;

        if (option == "--rate")
        {
            if (! (parseNumber (value, number) && isSupportedSampleRate (number)))
                return "--rate takes a sample rate from 8000 to 384000 Hz, not " + inQuotes (value);
            settings.sampleRate = number;
        }
        else if (option == "--block")
        {
            // The check runs on the double before the cast at 106, so "512.5" and "1e9" are
            // refused before they can become a truncated or overflowing int.
            if (! (parseNumber (value, number) && number == std::floor (number) && number >= 1.0
                   && number <= maximumRenderBlockSize))
                return "--block takes a whole number of samples from 1 to " + juce::String (maximumRenderBlockSize) + ", not "
                       + inQuotes (value);
            settings.blockSize = static_cast<int> (number);
        }
        else if (option == "--length")
        {
            if (! (parseNumber (value, number) && number > 0.0))
                return "--length takes a number of seconds above 0, not " + inQuotes (value);
            settings.seconds = number;
        }
        else if (option == "--tail")
        {
            if (! (parseNumber (value, number) && number >= 0.0))
                return "--tail takes a number of seconds from 0 up, not " + inQuotes (value);
            settings.tailSeconds = number;
        }
        else if (option == "--preset")
        {
            if (value.isEmpty())
                return "--preset takes a preset key such as \"factory/Concert Hall\", not an empty text";
            settings.preset = value.toStdString();
        }
        else if (option == "--param")
        {
            // The split is at the first '=', so "a=b=c" gives identifier "a" and value text "b=c",
            // which then fails parsing; "vibrato=" leaves empty text, which parseNumber refuses.
            const auto identifier = value.upToFirstOccurrenceOf ("=", false, false);
            const auto text = value.fromFirstOccurrenceOf ("=", false, false);

            if (! value.containsChar ('=') || identifier.isEmpty())
                return "--param takes <identifier>=<value>, such as vibrato=0.5, not " + inQuotes (value);
            if (! parseNumber (text, number))
                return "--param " + identifier + " takes a finite number, not " + inQuotes (text);
            // The double narrows to float here; configureProcessor checks the float again for
            // finiteness and range.
            settings.parameters.emplace_back (identifier.toStdString(), static_cast<float> (number));
        }
        else
        {
            // The empty check matters because an empty relative path names the working folder
            // itself, which isDirectory would accept.
            command.dataFolder = workingFolder.getChildFile (value);
            if (value.isEmpty() || ! command.dataFolder.isDirectory())
                return "--data-folder takes a folder, and there is none at " + inQuotes (value);
        }
    }

    return {};
}

juce::String renderFrames (const RenderSettings& settings, const juce::MidiMessageSequence& sequence, int& frames)
{
    frames = 0;
    const double rate = settings.sampleRate;
    // seconds defaults to -1, so any value below 0 means no --length was given.
    const bool given = settings.seconds >= 0.0;
    const double seconds = given ? settings.seconds : sequence.getEndTime() + settings.tailSeconds;
    // With the limit of 1 << 27 frames at 48000 Hz, longest is 2796.2026 s; the message rounds
    // down to a tenth, 2796.2, so the stated limit never exceeds the real one.
    const double longest = maximumRenderFrames / rate;

    // The frame count is compared as a double before the cast at 162, so an oversized length
    // cannot overflow the int; e.g. MIDI end 10.2 s plus tail 3 s at 48000 Hz gives 633600 frames.
    if (! (std::isfinite (seconds) && seconds >= 0.0 && std::ceil (seconds * rate) <= maximumRenderFrames))
        return (given ? "--length " + juce::String (numberText (seconds)) + " is"
                      : "the MIDI file's length plus the tail (" + juce::String (numberText (seconds)) + " s) is")
               + " too long: at " + juce::String (numberText (rate)) + " Hz a render lasts at most "
               + juce::String (numberText (std::floor (longest * 10.0) / 10.0)) + " s";

    frames = static_cast<int> (std::ceil (seconds * rate));
    return {};
}

bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error)
{
    juce::FileInputStream stream (file);

    if (! stream.openedOk())
    {
        error = "cannot open " + file.getFullPathName();
        return false;
    }

    juce::MidiFile midi;
    if (! midi.readFrom (stream))
    {
        error = file.getFullPathName() + " is not a standard MIDI file";
        return false;
    }

    // Tick times become seconds through the file's tempo map before tracks are merged, so events
    // from different tracks share one time base.
    midi.convertTimestampTicksToSeconds();
    // Any earlier contents of the caller's sequence are dropped.
    sequence.clear();

    for (int track = 0; track < midi.getNumTracks(); ++track)
        sequence.addSequence (*midi.getTrack (track), 0.0);

    // This links each note-on to its note-off within the merged sequence.
    sequence.updateMatchedPairs();
    return true;
}

juce::String configureProcessor (TovalinViolinProcessor& processor, const RenderSettings& settings)
{
    const Preset* preset = nullptr;

    if (! settings.preset.empty())
    {
        preset = processor.getPresetLibrary().findPreset (settings.preset);
        if (preset == nullptr)
            return "no preset with the key " + inQuotes (settings.preset);
    }

    // The first pass only validates, and nothing is applied until every preset key, identifier and
    // value passes, so a bad argument leaves the processor untouched.
    for (const auto& [identifier, value] : settings.parameters)
    {
        const auto* parameter = processor.getParameterTree().getParameter (identifier);
        if (parameter == nullptr)
            return "no parameter " + inQuotes (identifier);

        const auto& range = parameter->getNormalisableRange();
        // A choice parameter's plain value is an item index, so it must also be whole.
        const bool choice = dynamic_cast<const juce::AudioParameterChoice*> (parameter) != nullptr;
        const auto valueText = juce::String (numberText (value));

        if (choice && ! (value == std::floor (value) && value >= range.start && value <= range.end))
            return juce::String (identifier) + " takes an item number from 0 to " + juce::String (numberText (range.end))
                   + ", not " + valueText;

        // The isfinite check matters because a huge --param value narrowed to float can be
        // infinite.
        if (! (std::isfinite (value) && value >= range.start && value <= range.end))
            return juce::String (identifier) + " takes values from " + juce::String (numberText (range.start)) + " to "
                   + juce::String (numberText (range.end)) + ", not " + valueText;
    }

    // The preset goes first, so a --param value overrides that same parameter's preset value;
    // repeated identifiers are applied in order and the last one wins.
    if (preset != nullptr)
        processor.applyPreset (*preset);

    for (const auto& [identifier, value] : settings.parameters)
    {
        auto* parameter = processor.getParameterTree().getParameter (identifier);
        // Values arrive in plain units, and convertTo0to1 maps them through the parameter's range
        // to the normalised value setValueNotifyingHost expects.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    return {};
}

RenderResult render (TovalinViolinProcessor& processor, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings)
{
    const double rate = settings.sampleRate;
    // A block size below 1 would make the loop at 255 never advance.
    const int blockSize = juce::jmax (1, settings.blockSize);
    int total = 0;
    renderFrames (settings, sequence, total); // nothing at all for a length it cannot render

    RenderResult result;
    result.audio.setSize (2, total);
    result.audio.clear();
    result.blockSeconds.reserve (static_cast<size_t> (total / blockSize + 1));

    // The processor is set up with no inputs, two outputs and the same rate and block size as
    // prepareToPlay.
    processor.setPlayConfigDetails (0, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int next = 0;

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        // The buffer is shrunk without reallocating for a short final block: 1000 frames at 512
        // gives blocks of 512 and 488.
        block.setSize (2, n, false, false, true);
        midi.clear();

        while (next < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer (next)->message;
            // An event belongs to the block holding floor(time × rate); at 48000 Hz an event at
            // 0.0107 s lands on sample 513, offset 1 in the block starting at 512.
            const auto position = static_cast<int> (std::floor (message.getTimeStamp() * rate));

            // Later events wait for their block; events beyond the last frame are never sent.
            if (position >= start + n)
                break;

            if (! message.isMetaEvent())
                midi.addEvent (message, juce::jmax (0, position - start));
            // Meta events are consumed but never passed to the processor.
            ++next;
        }

        if (settings.beforeBlock)
            settings.beforeBlock (processor, start);

        const auto before = std::chrono::steady_clock::now();
        processor.processBlock (block, midi);
        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - before;

        result.blockSeconds.push_back (spent.count());
        result.renderSeconds += spent.count();

        if (settings.afterBlock)
            settings.afterBlock (processor, midi, n);

        // The buffer's two channels match the two outputs set at 248.
        for (int channel = 0; channel < 2; ++channel)
            result.audio.copyFrom (channel, start, block, channel, 0, n);
    }

    return result;
}

#if ! JUCE_WINDOWS
namespace
{
// The file a path names after following links, when it exists.
std::optional<struct stat> statusOf (const juce::File& file)
{
    struct stat info {};

    // stat follows links, so a link to nothing gives no status.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;

    return info;
}

// A character device, written where it is: opened without creating or
// truncating anything, each write checked, the first failure kept.
class DeviceStream final : public CheckedFileStream
{
public:
    // The delegating constructor opens the device first, so the descriptor exists when the
    // CheckedFileStream base is constructed.
    explicit DeviceStream (const juce::File& device) : DeviceStream (device, openDevice (device)) {}

private:
    struct Opened
    {
        int fd, error;
    };

    static Opened openDevice (const juce::File& device)
    {
        // The open flags have neither O_CREAT nor O_TRUNC, so only an existing device is opened
        // and it is never emptied; O_NOCTTY keeps a terminal from becoming the controlling
        // terminal.
        const int fd = ::open (device.getFullPathName().toRawUTF8(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        // errno is captured right after open, before later calls can overwrite it.
        return { fd, fd < 0 ? errno : 0 };
    }

    DeviceStream (const juce::File& device, Opened opened) : CheckedFileStream (opened.fd, device)
    {
        struct stat info {};

        if (opened.fd < 0)
            failWithError (opened.error);
        else if (::fstat (opened.fd, &info) != 0 || ! S_ISCHR (info.st_mode))
            fail ("it is no longer a device"); // swapped for something else since it was looked at
        else if (::lseek (opened.fd, 0, SEEK_SET) < 0)
            fail ("it is a device that cannot go back to fill in the WAV file's header");
    }
};

bool isCharacterDevice (const juce::File& file)
{
    const auto info = statusOf (file);
    return info && S_ISCHR (info->st_mode);
}
} // namespace
#endif

namespace
{
// Lends a stream to a WAV writer, which deletes the stream it is given: the
// file's own stream must outlive the writer, whose destructor writes the
// header's final sizes.
class LentStream final : public juce::OutputStream
{
public:
    // Only a reference is held, and LentStream has no destructor of its own, so when the writer
    // deletes it the wrapped stream stays open.
    explicit LentStream (juce::OutputStream& s) : stream (s) {}

    void flush() override { stream.flush(); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool setPosition (juce::int64 position) override { return stream.setPosition (position); }
    bool write (const void* data, size_t size) override { return stream.write (data, size); }

private:
    juce::OutputStream& stream;
};

// The audio as a 24-bit stereo WAV file into the stream; false when no
// writer could be made. A failed write is kept by the stream and said when
// it is closed.
bool writeWavTo (juce::OutputStream& stream, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::WavAudioFormat wav;
    auto lent = std::make_unique<LentStream> (stream);
    // The stream is released to the writer only after a non-null result, since a failed
    // createWriterFor leaves ownership with the caller, and unique_ptr then deletes it.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (lent.get(), sampleRate, 2, 24, {}, 0));

    if (writer == nullptr)
        return false;

    lent.release(); // the writer owns it now
    // The writer is destroyed at the end of this function, writing the header's sizes by seeking
    // back through LentStream, so those bytes are in the stream before the caller closes or
    // commits it.
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return true;
}

juce::String noWavWriter (const juce::File& file)
{
    return "cannot write " + inQuotes (file.getFullPathName()) + ": no WAV writer for this sample rate";
}
} // namespace

juce::String checkOutput (const juce::File& output, const juce::File& input)
{
   #if ! JUCE_WINDOWS
    if (const auto target = statusOf (output))
    {
        // The same file, whatever path or link names it.
        if (const auto source = statusOf (input); source && source->st_dev == target->st_dev && source->st_ino == target->st_ino)
            return "cannot write " + inQuotes (output.getFullPathName()) + ": it is the MIDI file being rendered";

        if (S_ISCHR (target->st_mode))
        {
            // Opening runs the same open, type and seek checks that writeWav relies on; the stream
            // is closed when it leaves scope, and nothing is written.
            DeviceStream device (output);
            return device.status().getErrorMessage();
        }
    }
   #else
    // Without stat, only equal paths are recognised as the same file.
    if (output == input)
        return "cannot write " + inQuotes (output.getFullPathName()) + ": it is the MIDI file being rendered";
   #endif

    // The writer's own checks, and a temporary file made and removed beside
    // the target, which shows that the folder exists and may be written.
    AtomicFileWriter trial (output);
    // A target that does not exist yet reaches this trial, which shows whether its folder can take
    // the file.
    return trial.open().getErrorMessage();
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error)
{
   #if ! JUCE_WINDOWS
    // Only an existing character device goes this way; every other target goes through
    // AtomicFileWriter.
    if (isCharacterDevice (file))
    {
        DeviceStream device (file);
        const bool made = writeWavTo (device, audio, sampleRate);
        const auto closed = device.finish (false);
        // A missing writer takes priority over the closing status, because in that case no WAV
        // data was written at all.
        error = made ? closed.getErrorMessage() : noWavWriter (file);
        return error.isEmpty();
    }
   #endif

    AtomicFileWriter writer (file);
    auto result = writer.open();

    if (result.wasOk())
        result = writeWavTo (writer.stream(), audio, sampleRate) ? writer.commit()
                                                                 : juce::Result::fail (noWavWriter (file));

    error = result.getErrorMessage();
    return result.wasOk();
}

juce::String runRenderCommand (const RenderCommand& command, juce::String& report)
{
    const auto& settings = command.settings;
    juce::MidiMessageSequence sequence;
    juce::String error;

    // The MIDI file must be read first, because the default length depends on its end time.
    if (! readMidiFile (command.input, sequence, error))
        return error;

    int frames = 0;
    // The length and the output are both checked before the processor is built, so a bad target
    // fails before any rendering begins.
    error = renderFrames (settings, sequence, frames);

    if (error.isEmpty())
        error = checkOutput (command.output, command.input);

    if (error.isNotEmpty())
        return error;

    // The default File passed when --data-folder is absent means no user folder.
    TovalinViolinProcessor processor (command.dataFolder);
    error = configureProcessor (processor, settings);

    if (error.isNotEmpty())
        return error;

    // render repeats the length calculation, and it was already validated at 450.
    const auto result = render (processor, sequence, settings);

    if (! writeWav (command.output, result.audio, settings.sampleRate, error))
        return error;

    const double audioSeconds = result.audio.getNumSamples() / settings.sampleRate;
    report = "Rendered " + juce::String (audioSeconds, 2) + " s of audio at " + juce::String (numberText (settings.sampleRate))
             + " Hz in " + juce::String (result.renderSeconds, 3) + " s: "
             + juce::String (audioSeconds / juce::jmax (1.0e-9, result.renderSeconds), 1) + " x real time\n"
             + "Wrote " + command.output.getFullPathName() + "\n";
    return {};
}

} // namespace tovalin::tools
