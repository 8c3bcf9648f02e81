// quillmere-render: renders a standard MIDI file through the instrument into a WAV file,
// hosting the processor exactly as a plug-in host does. No audio hardware needed.

#include "tools/OfflineRender.h"

#include <csignal>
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
           "  --data-folder <path>   user data folder to read \"user/\" presets from (default: none,\n"
           "                         only the factory presets)\n"
           "The WAV file replaces an older one only once it is complete; a character device\n"
           "such as /dev/null is written in place. A folder, the MIDI file itself or anything\n"
           "else that is not a file is never written over.\n";
}

// Whatever the program cannot use ends it with a message and status 1; every
// argument, and where the WAV file goes, is checked before anything is rendered.
int fail (const juce::String& message)
{
    std::cerr << "quillmere-render: " << message << "\n";
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
   #ifdef SIGXFSZ
    // A file that grows past the size limit of this process fails its write
    // with "File too large", said like any other failure and leaving the old
    // file; by default the signal would end the program without a word.
    std::signal (SIGXFSZ, SIG_IGN);
   #endif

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

    juce::String report;
    const auto error = tovalin::tools::runRenderCommand (command, report);

    if (error.isNotEmpty())
        return fail (error);

    std::cout << report;
    return 0;
}
