#pragma once

#include "bench/EngineTrace.h"
#include "tools/OfflineRender.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <string>
#include <vector>

namespace tovalin::bench
{

// The demo phrase of tools/demo/demo.mid (bowed legato, vibrato with a mod-wheel
// swell, a double stop, pizzicato, a closing phrase). Empty when the file is missing.
juce::MidiMessageSequence demoPhrase();

// D4 and A4 within 10 ms of each other, held for the given time: the two notes
// sound as a double stop on the D and A strings.
juce::MidiMessageSequence doubleStop (double seconds);

// One way of playing the instrument: MIDI, parameters and, optionally,
// preset changes between blocks.
struct Scenario
{
    std::string name;
    juce::MidiMessageSequence sequence;
    tools::RenderSettings settings;                           // rate and block size are set per run
    std::vector<std::pair<double, std::string>> presetChanges; // time in seconds, preset key
};

// What one render reports: the output and the time of every processBlock call.
struct Measurement
{
    tools::RenderResult result;
    std::vector<int> presetChangeBlocks; // indices of the blocks that first see a new preset
};

// Renders a scenario through a freshly built processor at the given rate and
// block size. An empty preset key in the scenario keeps the default preset.
Measurement renderScenario (const Scenario& scenario, double sampleRate, int blockSize);

// Renders a scenario the same way and records what the processor hands its
// engine in every block, for replays into the engine alone. The error text is
// empty when the recording worked.
quillmere_bench::Trace recordTrace (const Scenario& scenario, double sampleRate, int blockSize, std::string& error);

} // namespace tovalin::bench
