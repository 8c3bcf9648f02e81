#include "tools/OfflineRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <locale>
#include <sstream>
#include <string>
#include <system_error>

namespace tovalin::tools
{
namespace
{
// A whole argument as a finite number: decimal or exponent notation with an
// optional sign, spaces around it ignored, read the same in every locale.
bool parseNumber (const juce::String& text, double& value)
{
    std::string s = text.trim().toStdString();

    if (! s.empty() && s.front() == '+')
        s.erase (0, 1);

    if (s.empty() || s.front() == '+' || std::isspace (static_cast<unsigned char> (s.front())))
        return false;

    const char* end = s.data() + s.size();
    const auto [stop, error] = std::from_chars (s.data(), end, value);
    return error == std::errc() && stop == end && std::isfinite (value);
}

std::string numberText (double value)
{
    std::ostringstream text;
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
    command = RenderCommand();

    if (args.contains ("--help"))
    {
        command.help = true;
        return {};
    }

    if (args.size() < 2 || args[0].startsWith ("--") || args[1].startsWith ("--"))
        return "the MIDI file and the WAV file come first, then the options";

    command.input = workingFolder.getChildFile (args[0]);
    command.output = workingFolder.getChildFile (args[1]);
    auto& settings = command.settings;

    for (int i = 2; i < args.size(); i += 2)
    {
        const auto option = args[i];
        const bool known = option == "--rate" || option == "--block" || option == "--length" || option == "--tail"
                           || option == "--preset" || option == "--param" || option == "--data-folder";

        if (! known)
            return "unknown option " + inQuotes (option) + " (--help lists the options)";

        if (i + 1 >= args.size())
            return option + " needs a value";

        const auto value = args[i + 1];
        double number = 0.0;

        if (option == "--rate")
        {
            if (! (parseNumber (value, number) && number >= 8000.0 && number <= 384000.0))
                return "--rate takes a sample rate from 8000 to 384000 Hz, not " + inQuotes (value);
            settings.sampleRate = number;
        }
        else if (option == "--block")
        {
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
            const auto identifier = value.upToFirstOccurrenceOf ("=", false, false);
            const auto text = value.fromFirstOccurrenceOf ("=", false, false);

            if (! value.containsChar ('=') || identifier.isEmpty())
                return "--param takes <identifier>=<value>, such as vibrato=0.5, not " + inQuotes (value);
            if (! parseNumber (text, number))
                return "--param " + identifier + " takes a finite number, not " + inQuotes (text);
            settings.parameters.emplace_back (identifier.toStdString(), static_cast<float> (number));
        }
        else
        {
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
    const bool given = settings.seconds >= 0.0;
    const double seconds = given ? settings.seconds : sequence.getEndTime() + settings.tailSeconds;
    const double longest = maximumRenderFrames / rate;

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

    midi.convertTimestampTicksToSeconds();
    sequence.clear();

    for (int track = 0; track < midi.getNumTracks(); ++track)
        sequence.addSequence (*midi.getTrack (track), 0.0);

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

    for (const auto& [identifier, value] : settings.parameters)
    {
        const auto* parameter = processor.getParameterTree().getParameter (identifier);
        if (parameter == nullptr)
            return "no parameter " + inQuotes (identifier);

        const auto& range = parameter->getNormalisableRange();
        const bool choice = dynamic_cast<const juce::AudioParameterChoice*> (parameter) != nullptr;
        const auto valueText = juce::String (numberText (value));

        if (choice && ! (value == std::floor (value) && value >= range.start && value <= range.end))
            return juce::String (identifier) + " takes an item number from 0 to " + juce::String (numberText (range.end))
                   + ", not " + valueText;

        if (! (std::isfinite (value) && value >= range.start && value <= range.end))
            return juce::String (identifier) + " takes values from " + juce::String (numberText (range.start)) + " to "
                   + juce::String (numberText (range.end)) + ", not " + valueText;
    }

    if (preset != nullptr)
        processor.applyPreset (*preset);

    for (const auto& [identifier, value] : settings.parameters)
    {
        auto* parameter = processor.getParameterTree().getParameter (identifier);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    return {};
}

RenderResult render (TovalinViolinProcessor& processor, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings)
{
    const double rate = settings.sampleRate;
    const int blockSize = juce::jmax (1, settings.blockSize);
    int total = 0;
    renderFrames (settings, sequence, total); // nothing at all for a length it cannot render

    RenderResult result;
    result.audio.setSize (2, total);
    result.audio.clear();
    result.blockSeconds.reserve (static_cast<size_t> (total / blockSize + 1));

    processor.setPlayConfigDetails (0, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int next = 0;

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        block.setSize (2, n, false, false, true);
        midi.clear();

        while (next < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer (next)->message;
            const auto position = static_cast<int> (std::floor (message.getTimeStamp() * rate));

            if (position >= start + n)
                break;

            if (! message.isMetaEvent())
                midi.addEvent (message, juce::jmax (0, position - start));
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

        for (int channel = 0; channel < 2; ++channel)
            result.audio.copyFrom (channel, start, block, channel, 0, n);
    }

    return result;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error)
{
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));

    if (writer == nullptr)
    {
        error = "cannot create a WAV writer";
        return false;
    }

    stream.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

} // namespace tovalin::tools
