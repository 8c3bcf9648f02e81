#include "tools/OfflineRender.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>

namespace tovalin::tools
{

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
    if (! settings.preset.empty())
    {
        const auto* preset = processor.getPresetLibrary().findPreset (settings.preset);
        if (preset == nullptr)
            return "no preset with the key \"" + juce::String (settings.preset) + "\"";
        processor.applyPreset (*preset);
    }

    for (const auto& [identifier, value] : settings.parameters)
    {
        auto* parameter = processor.getParameterTree().getParameter (identifier);
        if (parameter == nullptr)
            return "no parameter \"" + juce::String (identifier) + "\"";
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    return {};
}

RenderResult render (TovalinViolinProcessor& processor, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings)
{
    const double rate = settings.sampleRate;
    const int blockSize = juce::jmax (1, settings.blockSize);
    const double seconds = settings.seconds >= 0.0 ? settings.seconds
                                                   : sequence.getEndTime() + settings.tailSeconds;
    const int total = static_cast<int> (std::ceil (seconds * rate));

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
