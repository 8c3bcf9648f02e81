#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tovalin::test
{

// The instrument as a host sees it: the built VST3 bundle, loaded through
// JUCE's VST3 hosting, exactly as a host would load it.
namespace hosted
{
constexpr int numInstrumentParameters = 31;

juce::String bundlePath();

// File name of the bundle's shared object, as it appears among the loaded objects.
std::string binaryFileName();

// A new instance, not yet prepared; null when the bundle does not load.
std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512);

// A new instance, prepared for playing.
std::unique_ptr<juce::AudioPluginInstance> loadPrepared (double sampleRate, int maximumBlockSize);

// The instrument's own parameters, in the order hosts see them (the wrapper
// adds its bypass and MIDI controller parameters after them).
std::vector<juce::AudioProcessorParameter*> instrumentParameters (juce::AudioPluginInstance& plugin);

// The parameter with this display name; the test fails when it is missing.
juce::AudioProcessorParameter& parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name);
} // namespace hosted

//==============================================================================
// A MIDI message at an absolute sample position of a render.
struct TimedMidi
{
    std::int64_t time = 0;
    juce::MidiMessage message;
};

// Stereo output of a render.
struct Signal
{
    std::vector<float> left, right;

    std::int64_t size() const noexcept { return static_cast<std::int64_t> (left.size()); }
};

// What a validator looks at in a stretch of output.
struct SignalReport
{
    std::int64_t nonFinite = 0;
    std::int64_t subnormal = 0;
    std::int64_t nonZero = 0;
    std::int64_t firstNonFinite = -1;
    std::int64_t firstSubnormal = -1;
    std::int64_t firstNonZero = -1;
    float peak = 0.0f;
    double rms = 0.0;
};

SignalReport inspect (const Signal& signal, std::int64_t begin, std::int64_t end);
inline SignalReport inspect (const Signal& signal) { return inspect (signal, 0, signal.size()); }

std::string describe (const SignalReport& report);

//==============================================================================
// Drives a hosted instance block by block as a host's audio callback does:
// events land in the block that contains their time, at their offset in it.
class HostRender
{
public:
    // Size of the next block, given the position of its first sample.
    using BlockSizer = std::function<int (std::int64_t position)>;

    // Called before each block, with the block's position and size: the place
    // where a host applies automation.
    using BeforeBlock = std::function<void (std::int64_t position, int numSamples)>;

    HostRender (juce::AudioPluginInstance& pluginToDrive, int maximumBlockSize);

    // Renders numSamples more samples and appends them to the output. Events
    // are taken from the list in time order, starting where the last call
    // stopped; their times count from the first sample ever rendered.
    void run (std::int64_t numSamples, const BlockSizer& sizer, const std::vector<TimedMidi>& events,
              const BeforeBlock& beforeBlock = {});

    // Counts what each processing call allocates and locks (AudioThreadWatch);
    // nothing else of the render is watched.
    void watchEachBlock (bool shouldWatch) noexcept { watchProcessing = shouldWatch; }

    const Signal& output() const noexcept { return signal; }
    std::int64_t position() const noexcept { return rendered; }
    int blocksRendered() const noexcept { return blocks; }

private:
    juce::AudioPluginInstance& plugin;
    const int largestBlock;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    Signal signal;
    std::int64_t rendered = 0;
    size_t nextEvent = 0;
    int blocks = 0;
    bool watchProcessing = false;
};

HostRender::BlockSizer fixedBlocks (int blockSize);

// Sizes from 1 to maximumBlockSize, spread evenly over their logarithm so
// that tiny and large blocks both come often.
HostRender::BlockSizer randomBlocks (int maximumBlockSize, std::uint32_t seed);

//==============================================================================
// Fixed-seed randomness, so that a failure can be repeated.
std::mt19937& randomGenerator();
float randomUnit(); // [0, 1]

// A normalised value that differs clearly from the current one: far enough to
// change even a two-item choice.
float valueAwayFrom (float current);

// A saved state of the hosted plug-in's own component (what the instrument
// itself writes), wrapped in the envelope that JUCE's VST3 host keeps, so a
// host-level set passes it unchanged to the instrument.
juce::MemoryBlock wrapComponentState (const void* data, size_t size);

// The instrument's own state inside a host-level state, or empty.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState);

} // namespace tovalin::test
