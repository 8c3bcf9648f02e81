// quillmere-render: renders a standard MIDI file through the instrument into a WAV file,
// hosting the processor exactly as a plug-in host does. No audio hardware needed.

#include "tools/OfflineRender.h"

#include <iostream>

namespace
{
void printUsage()
{
    std::cout << "usage: quillmere-render <input.mid> <output.wav> [options]\n"
                 "  --rate <Hz>            host sample rate (default 48000)\n"
                 "  --block <samples>      block size (default 512)\n"
                 "  --length <seconds>     total length (default: the MIDI's length plus the tail)\n"
                 "  --tail <seconds>       time rendered after the last event (default 3)\n"
                 "  --preset <key>         a preset key, e.g. \"factory/Concert Hall\"\n"
                 "  --param <id>=<value>   a parameter in its own units, e.g. reverb=0.4 (repeatable)\n"
                 "  --data-folder <path>   user data folder to read presets from (default: none)\n";
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.size() < 2 || args.contains ("--help"))
    {
        printUsage();
        return args.contains ("--help") ? 0 : 2;
    }

    tovalin::tools::RenderSettings settings;
    juce::File dataFolder;

    for (int i = 2; i < args.size(); ++i)
    {
        const auto option = args[i];
        const auto value = i + 1 < args.size() ? args[i + 1] : juce::String();

        if (value.isEmpty())
        {
            std::cerr << "missing value after " << option << "\n";
            return 2;
        }

        ++i;
        if (option == "--rate")
            settings.sampleRate = value.getDoubleValue();
        else if (option == "--block")
            settings.blockSize = value.getIntValue();
        else if (option == "--length")
            settings.seconds = value.getDoubleValue();
        else if (option == "--tail")
            settings.tailSeconds = value.getDoubleValue();
        else if (option == "--preset")
            settings.preset = value.toStdString();
        else if (option == "--param" && value.containsChar ('='))
            settings.parameters.emplace_back (value.upToFirstOccurrenceOf ("=", false, false).toStdString(),
                                              value.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
        else if (option == "--data-folder")
            dataFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else
        {
            std::cerr << "unknown option " << option << "\n";
            printUsage();
            return 2;
        }
    }

    if (settings.sampleRate < 8000.0 || settings.sampleRate > 384000.0 || settings.blockSize < 1)
    {
        std::cerr << "the rate must lie between 8000 and 384000 Hz and the block size be at least 1\n";
        return 2;
    }

    const auto input = juce::File::getCurrentWorkingDirectory().getChildFile (args[0]);
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);

    juce::MidiMessageSequence sequence;
    juce::String error;
    if (! tovalin::tools::readMidiFile (input, sequence, error))
    {
        std::cerr << error << "\n";
        return 1;
    }

    tovalin::TovalinViolinProcessor processor (dataFolder);
    error = tovalin::tools::configureProcessor (processor, settings);
    if (error.isNotEmpty())
    {
        std::cerr << error << "\n";
        return 1;
    }

    const auto result = tovalin::tools::render (processor, sequence, settings);
    if (! tovalin::tools::writeWav (output, result.audio, settings.sampleRate, error))
    {
        std::cerr << error << "\n";
        return 1;
    }

    const double audioSeconds = result.audio.getNumSamples() / settings.sampleRate;
    std::cout << "Rendered " << juce::String (audioSeconds, 2) << " s of audio at " << settings.sampleRate
              << " Hz in " << juce::String (result.renderSeconds, 3) << " s: "
              << juce::String (audioSeconds / juce::jmax (1.0e-9, result.renderSeconds), 1)
              << " x real time\n"
              << "Wrote " << output.getFullPathName() << "\n";
    return 0;
}
