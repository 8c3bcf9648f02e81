#pragma once

#include "processor/TovalinViolinProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tovalin::tools
{

// Hosts the processor the way a plug-in host does: prepareToPlay, then
// processBlock with the MIDI events of each block at their sample offsets.
struct RenderSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    double seconds = -1.0;     // total length; below 0: the MIDI's length plus tailSeconds
    double tailSeconds = 3.0;
    std::string preset;        // a preset key such as "factory/Concert Hall"; empty keeps the default
    std::vector<std::pair<std::string, float>> parameters; // plain values by identifier

    // Called on the rendering thread before each block with the block's first
    // sample, outside the timed processBlock call: the place where a host
    // applies a state or preset change between two blocks.
    std::function<void (TovalinViolinProcessor&, int firstSample)> beforeBlock;

    // Called after each block, outside the timed call, with the block's MIDI
    // as the processor received it: where a tool records what was played.
    std::function<void (const TovalinViolinProcessor&, const juce::MidiBuffer&, int numSamples)> afterBlock;
};

// What quillmere-render's command line asks for.
struct RenderCommand
{
    bool help = false; // --help: print the usage and render nothing
    juce::File input;  // the standard MIDI file
    juce::File output; // the WAV file to write
    juce::File dataFolder; // the user data folder for "user/" presets; none by default
    RenderSettings settings;
};

// The most sample frames one render holds (its audio is kept in memory until
// it is written): about 46 minutes at 48 kHz.
constexpr int maximumRenderFrames = 1 << 27;
constexpr int maximumRenderBlockSize = 65536;

// Reads quillmere-render's arguments (without the program's name), relative
// paths from the given folder. Returns an error text, empty when every
// argument is usable. The parameter identifiers, their ranges and the preset
// are checked by configureProcessor, which knows them.
juce::String parseRenderCommand (const juce::StringArray& args, const juce::File& workingFolder, RenderCommand& command);

// The render's length in sample frames: the given length, or the sequence's
// end plus the tail. Returns an error text when that is no usable length.
juce::String renderFrames (const RenderSettings& settings, const juce::MidiMessageSequence& sequence, int& frames);

struct RenderResult
{
    juce::AudioBuffer<float> audio;
    double renderSeconds = 0.0;            // wall-clock time spent in processBlock
    std::vector<double> blockSeconds;      // wall-clock time of each processBlock call
};

// Reads a standard MIDI file into one time-ordered sequence with time stamps in seconds.
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error);

// Applies the preset and the parameter values; returns an error text, empty on
// success. Nothing is applied unless the preset exists and every value is a
// finite number within its parameter's range (a choice's item number whole).
juce::String configureProcessor (TovalinViolinProcessor& processor, const RenderSettings& settings);

// Renders the sequence through a prepared processor.
RenderResult render (TovalinViolinProcessor& processor, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings);

// Where the WAV file may go. A regular file, or none yet, is replaced in one
// step once every byte is written: a render that cannot be written whole
// (a full disk) leaves the file that was there as it was. A character device
// such as /dev/null is written where it is and never replaced; it must be
// able to seek back, as a WAV writer goes back to fill in the header's sizes
// (a terminal cannot). Anything else, a folder, a block device, a pipe, a
// link to nothing, is refused, and so is the MIDI input itself under any
// name or link, so that nothing the user made is ever lost to a mistyped
// command line. Failures say the path and the reason ("No space left on
// device", "Permission denied").
//
// checkOutput tells before the render whether writeWav can write there (the
// folder exists and may be written, the target is acceptable), so that no
// long render is wasted; returns an error text, empty when it can.
juce::String checkOutput (const juce::File& output, const juce::File& input);

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error);

// What quillmere-render does once its arguments are read: reads the MIDI
// file, checks the output, configures the processor, renders and writes.
// Returns an error text, empty on success, when `report` says what was done.
juce::String runRenderCommand (const RenderCommand& command, juce::String& report);

} // namespace tovalin::tools
