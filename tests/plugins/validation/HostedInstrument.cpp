/*
 * Loads the built VST3 bundle through JUCE's hosting and drives it like a host's audio callback,
 * then measures what came out. `load` finds the single plug-in type in the bundle and
 * `loadPrepared` adds `prepareToPlay`. `HostRender::run` cuts a render into blocks sized by a
 * `BlockSizer`, places the sorted MIDI events into each block and appends the output to a
 * `Signal`. `inspect` and `describe` turn that `Signal` into counts and levels. The random helpers
 * share one fixed-seed generator, and the state helpers wrap or unwrap the instrument's own state
 * in the XML envelope JUCE's VST3 host keeps.
 */
#include "HostedInstrument.h"

#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace tovalin::test
{
namespace hosted
{
juce::String bundlePath()
{
    // QUILLMERE_VST3_BINARY_DIR is Contents/<architecture> inside the bundle.
    return juce::File (QUILLMERE_VST3_BINARY_DIR).getParentDirectory().getParentDirectory().getFullPathName();
}

std::string binaryFileName()
{
    // A leading slash makes a suffix match hit only a whole file name: a bundle `Foo.vst3` gives
    // `/Foo.so`.
    return "/" + juce::File (bundlePath()).getFileNameWithoutExtension().toStdString() + ".so";
}

std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath());

    // Zero or several plug-in types in the bundle both count as a load failure.
    if (types.size() != 1)
        return nullptr;

    juce::String error;
    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadPrepared (double sampleRate, int maximumBlockSize)
{
    auto plugin = load (sampleRate, maximumBlockSize);

    if (plugin != nullptr)
        plugin->prepareToPlay (sampleRate, maximumBlockSize);

    return plugin;
}

std::vector<juce::AudioProcessorParameter*> instrumentParameters (juce::AudioPluginInstance& plugin)
{
    std::vector<juce::AudioProcessorParameter*> result;
    const auto& all = plugin.getParameters();

    // `jmin` keeps this in bounds when the instance reports fewer parameters than the instrument
    // declares.
    for (int i = 0; i < juce::jmin (numInstrumentParameters, all.size()); ++i)
        result.push_back (all[i]);

    return result;
}

juce::AudioProcessorParameter& parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : instrumentParameters (plugin))
        if (parameter->getName (100) == name)
            return *parameter;

    ADD_FAILURE() << "no parameter named " << name;
    // The failure is already recorded, so callers still get a reference and can run on.
    return *plugin.getParameters()[0];
}
} // namespace hosted

//==============================================================================
SignalReport inspect (const Signal& signal, std::int64_t begin, std::int64_t end)
{
    SignalReport report;
    double sumOfSquares = 0.0;
    // Bounds are clamped: begin to [0, size], end to [begin, size], so reversed or out-of-range
    // bounds give an empty stretch with zero rms.
    begin = juce::jlimit<std::int64_t> (0, signal.size(), begin);
    end = juce::jlimit<std::int64_t> (begin, signal.size(), end);

    for (const auto* channel : { &signal.left, &signal.right })
    {
        for (auto i = begin; i < end; ++i)
        {
            const float x = (*channel)[static_cast<size_t> (i)];
            const auto kind = std::fpclassify (x);

            if (kind == FP_NAN || kind == FP_INFINITE)
            {
                // The post-increment test sets the first position on the first hit; after that the
                // smaller position of the two channels wins.
                if (report.nonFinite++ == 0 || i < report.firstNonFinite)
                    report.firstNonFinite = i;
                // Non-finite samples are left out of peak and rms.
                continue;
            }

            if (kind == FP_SUBNORMAL)
                if (report.subnormal++ == 0 || i < report.firstSubnormal)
                    report.firstSubnormal = i;

            if (x != 0.0f)
                if (report.nonZero++ == 0 || i < report.firstNonZero)
                    report.firstNonZero = i;

            report.peak = std::max (report.peak, std::abs (x));
            sumOfSquares += static_cast<double> (x) * x;
        }
    }

    // Both channels are summed, hence the factor 2: 100 samples of 0.5 per channel give sqrt(200 ×
    // 0.25 / 200) = 0.5.
    if (end > begin)
        report.rms = std::sqrt (sumOfSquares / (2.0 * static_cast<double> (end - begin)));

    return report;
}

std::string describe (const SignalReport& report)
{
    std::ostringstream text;
    text << "non-finite " << report.nonFinite << " (first at " << report.firstNonFinite << "), subnormal "
         << report.subnormal << " (first at " << report.firstSubnormal << "), non-zero " << report.nonZero
         << " (first at " << report.firstNonZero << "), peak " << report.peak << ", rms " << report.rms;
    return text.str();
}

//==============================================================================
HostRender::HostRender (juce::AudioPluginInstance& pluginToDrive, int maximumBlockSize)
    : plugin (pluginToDrive), largestBlock (juce::jmax (1, maximumBlockSize)), buffer (2, largestBlock)
{
    midi.ensureSize (8192);
}

void HostRender::run (std::int64_t numSamples, const BlockSizer& sizer, const std::vector<TimedMidi>& events,
                      const BeforeBlock& beforeBlock)
{
    // `end` is absolute, so successive calls continue the same timeline.
    const auto end = rendered + numSamples;
    signal.left.reserve (static_cast<size_t> (end));
    signal.right.reserve (static_cast<size_t> (end));

    while (rendered < end)
    {
        // The sizer's answer is limited to [1, largestBlock] and then cut to what remains. Fixed
        // 512 over 9600 samples gives 18 blocks of 512 and a last one of 384.
        const int size = static_cast<int> (std::min<std::int64_t> (
            end - rendered, juce::jlimit (1, largestBlock, sizer (rendered))));

        if (beforeBlock)
            beforeBlock (rendered, size);

        midi.clear();

        // Events must be sorted by time. `nextEvent` persists across calls, and an event whose
        // time already passed lands at offset 0.
        while (nextEvent < events.size() && events[nextEvent].time < rendered + size)
        {
            const auto& event = events[nextEvent++];
            midi.addEvent (event.message, static_cast<int> (std::max<std::int64_t> (0, event.time - rendered)));
        }

        // Avoiding reallocation keeps the size change cheap, since the buffer was built at
        // `largestBlock`; clearing hands the plug-in silent input.
        buffer.setSize (2, size, false, false, true);
        buffer.clear();

        if (watchProcessing)
        {
            // Only the processing call itself sits inside the watch scope.
            const AudioThreadWatch::Scope watch;
            plugin.processBlock (buffer, midi);
        }
        else
        {
            plugin.processBlock (buffer, midi);
        }

        signal.left.insert (signal.left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + size);
        signal.right.insert (signal.right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + size);
        rendered += size;
        ++blocks;
    }
}

HostRender::BlockSizer fixedBlocks (int blockSize)
{
    return [blockSize] (std::int64_t) { return blockSize; };
}

HostRender::BlockSizer randomBlocks (int maximumBlockSize, std::uint32_t seed)
{
    // Shared so that every copy of the returned function draws from one sequence.
    auto generator = std::make_shared<std::mt19937> (seed);

    return [generator, maximumBlockSize] (std::int64_t)
    {
        // Uniform in log space over [0, log(max+1)) gives exp in [1, max+1). For max 512,
        // truncation yields 1 to 512, and `jlimit` caps any rounding to 513.
        std::uniform_real_distribution<double> logSize (0.0, std::log (static_cast<double> (maximumBlockSize) + 1.0));
        return juce::jlimit (1, maximumBlockSize, static_cast<int> (std::exp (logSize (*generator))));
    };
}

//==============================================================================
std::mt19937& randomGenerator()
{
    // A function-local static: one repeatable sequence for the whole test run.
    static std::mt19937 generator (0x51a7e);
    return generator;
}

float randomUnit()
{
    return std::uniform_real_distribution<float> (0.0f, 1.0f) (randomGenerator());
}

float valueAwayFrom (float current)
{
    const float offset = 0.2f * randomUnit();
    // The result is always at least 0.3 away: 0.3 gives 0.8 to 1.0, and 0.7 gives 0 to 0.2.
    return current < 0.5f ? 0.8f + offset : offset;
}

juce::MemoryBlock wrapComponentState (const void* data, size_t size)
{
    juce::XmlElement envelope ("VST3PluginState");
    // The raw bytes go base64-encoded into an `IComponent` child, and `copyXmlToBinary` adds
    // JUCE's binary header.
    envelope.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (data, size).toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (envelope, result);
    return result;
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock result;

    // If the data is not such XML or has no `IComponent` child, the result stays empty.
    if (const auto envelope = juce::AudioProcessor::getXmlFromBinary (hostState.getData(),
                                                                       static_cast<int> (hostState.getSize())))
        if (const auto* component = envelope->getChildByName ("IComponent"))
            result.fromBase64Encoding (component->getAllSubText());

    return result;
}

} // namespace tovalin::test
