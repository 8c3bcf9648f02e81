// quillmere-render: renders a standard MIDI file through the instrument into a WAV file,
// hosting the processor exactly as a plug-in host does. No audio hardware needed.

#include "tools/OfflineRender.h"

#include <iostream>

namespace
{
void printUsage (std::ostream& out)
{
    out << "usage: quillmere-render <input.mid> <output.wav> [options]\n"
           "  --rate <Hz>            host sample rate, 8000 to 384000 (default 48000)\n"
           "  --block <samples>      block size, 1 to 65536 (default 512)\n"
           "  --length <seconds>     total length (default: the MIDI's length plus the tail)\n"
           "  --tail <seconds>       time rendered after the last event (default 3)\n"
           "  --preset <key>         a preset key, e.g. \"factory/Concert Hall\"\n"
           "  --param <id>=<value>   a parameter in its own units, e.g. reverb=0.4 (repeatable)\n"
           "  --data-folder <path>   user data folder to read presets from (default: none)\n";
}

// Whatever the program cannot use ends it with a message and status 1; every
// argument is checked before anything is rendered.
int fail (const juce::String& message)
{
    std::cerr << "quillmere-render: " << message << "\n";
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    tovalin::tools::RenderCommand command;
    const auto parseError = tovalin::tools::parseRenderCommand (args, juce::File::getCurrentWorkingDirectory(), command);

    if (command.help)
    {
        printUsage (std::cout);
        return 0;
    }

    if (parseError.isNotEmpty())
    {
        const int status = fail (parseError);
        if (args.size() < 2)
            printUsage (std::cerr);
        return status;
    }

    const auto& settings = command.settings;
    juce::MidiMessageSequence sequence;
    juce::String error;
    if (! tovalin::tools::readMidiFile (command.input, sequence, error))
        return fail (error);

    int frames = 0;
    error = tovalin::tools::renderFrames (settings, sequence, frames);
    if (error.isNotEmpty())
        return fail (error);

    tovalin::TovalinViolinProcessor processor (command.dataFolder);
    error = tovalin::tools::configureProcessor (processor, settings);
    if (error.isNotEmpty())
        return fail (error);

    const auto result = tovalin::tools::render (processor, sequence, settings);
    if (! tovalin::tools::writeWav (command.output, result.audio, settings.sampleRate, error))
        return fail (error.isNotEmpty() ? error : "cannot write " + command.output.getFullPathName());

    const double audioSeconds = result.audio.getNumSamples() / settings.sampleRate;
    std::cout << "Rendered " << juce::String (audioSeconds, 2) << " s of audio at " << settings.sampleRate
              << " Hz in " << juce::String (result.renderSeconds, 3) << " s: "
              << juce::String (audioSeconds / juce::jmax (1.0e-9, result.renderSeconds), 1)
              << " x real time\n"
              << "Wrote " << command.output.getFullPathName() << "\n";
    return 0;
}
