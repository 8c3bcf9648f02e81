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

struct RenderResult
{
    juce::AudioBuffer<float> audio;
    double renderSeconds = 0.0;            // wall-clock time spent in processBlock
    std::vector<double> blockSeconds;      // wall-clock time of each processBlock call
};

// Reads a standard MIDI file into one time-ordered sequence with time stamps in seconds.
bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error);

// Applies the preset and the parameter values; returns an error text, empty on success.
juce::String configureProcessor (TovalinViolinProcessor& processor, const RenderSettings& settings);

// Renders the sequence through a prepared processor.
RenderResult render (TovalinViolinProcessor& processor, const juce::MidiMessageSequence& sequence,
                     const RenderSettings& settings);

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error);

} // namespace tovalin::tools
