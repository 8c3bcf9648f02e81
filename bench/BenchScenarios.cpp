#include "bench/BenchScenarios.h"

#include <cmath>
#include <memory>

namespace tovalin::bench
{

juce::MidiMessageSequence demoPhrase()
{
    juce::MidiMessageSequence sequence;
    juce::String error;
    tools::readMidiFile (juce::File (QUILLMERE_DEMO_MIDI), sequence, error);
    return sequence;
}

juce::MidiMessageSequence doubleStop (double seconds)
{
    juce::MidiMessageSequence sequence;
    sequence.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (96)), 0.0);
    sequence.addEvent (juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (96)), 0.01);
    sequence.addEvent (juce::MidiMessage::noteOff (1, 62), seconds);
    sequence.addEvent (juce::MidiMessage::noteOff (1, 69), seconds);
    sequence.updateMatchedPairs();
    return sequence;
}

Measurement renderScenario (const Scenario& scenario, double sampleRate, int blockSize)
{
    auto processor = std::make_unique<TovalinViolinProcessor> (juce::File());

    tools::RenderSettings settings = scenario.settings;
    settings.sampleRate = sampleRate;
    settings.blockSize = blockSize;

    Measurement measurement;

    if (tools::configureProcessor (*processor, settings).isNotEmpty())
        return measurement;

    size_t nextChange = 0;
    settings.beforeBlock = [&] (TovalinViolinProcessor& p, int firstSample)
    {
        // A change lands between two blocks, before the first block that
        // starts at or after its time.
        const double time = firstSample / sampleRate;

        while (nextChange < scenario.presetChanges.size() && scenario.presetChanges[nextChange].first <= time)
        {
            if (const auto* preset = p.getPresetLibrary().findPreset (scenario.presetChanges[nextChange].second))
                p.applyPreset (*preset);

            measurement.presetChangeBlocks.push_back (firstSample / blockSize);
            ++nextChange;
        }
    };

    measurement.result = tools::render (*processor, scenario.sequence, settings);
    return measurement;
}

} // namespace tovalin::bench
