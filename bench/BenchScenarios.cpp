/*
 * Builds the benchmark's MIDI phrases and renders a scenario through a processor made for that
 * call, applying the scenario's preset changes between blocks through a beforeBlock hook.
 * renderWith is the shared path. renderScenario calls it with the scenario's own settings.
 * recordTrace adds an afterBlock hook that copies each block's engine parameter snapshot and MIDI
 * events into a Trace, then marks the preset-change blocks and hashes the processor's output so
 * that replays can be checked against it. The per-render state (next change, trace, error) lives
 * in the lambdas' captures.
 */
#include "bench/BenchScenarios.h"

#include "bench/SampleHash.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace tovalin::bench
{

juce::MidiMessageSequence demoPhrase()
{
    juce::MidiMessageSequence sequence;
    juce::String error;
    // The error text is dropped; callers check the sequence's event count instead.
    tools::readMidiFile (juce::File (QUILLMERE_DEMO_MIDI), sequence, error);
    return sequence;
}

juce::MidiMessageSequence doubleStop (double seconds)
{
    juce::MidiMessageSequence sequence;
    // The second note starts 10 ms after the first, and both notes end at the given time;
    // updateMatchedPairs links each note-off to its note-on.
    sequence.addEvent (juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (96)), 0.0);
    sequence.addEvent (juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (96)), 0.01);
    sequence.addEvent (juce::MidiMessage::noteOff (1, 62), seconds);
    sequence.addEvent (juce::MidiMessage::noteOff (1, 69), seconds);
    sequence.updateMatchedPairs();
    return sequence;
}

namespace
{
Measurement renderWith (const Scenario& scenario, double sampleRate, int blockSize, tools::RenderSettings settings)
{
    // A new processor per render means nothing carries over between scenarios, or between a
    // recording and a later render.
    auto processor = std::make_unique<TovalinViolinProcessor> (juce::File());

    settings.sampleRate = sampleRate;
    settings.blockSize = blockSize;

    Measurement measurement;

    // A non-empty text is a configuration error; the returned Measurement then has no audio, which
    // recordTrace reports as a failed render.
    if (tools::configureProcessor (*processor, settings).isNotEmpty())
        return measurement;

    size_t nextChange = 0;
    // nextChange is captured by reference and only moves forward, so each change is applied once,
    // in list order.
    settings.beforeBlock = [&] (TovalinViolinProcessor& p, int firstSample)
    {
        // A change lands between two blocks, before the first block that
        // starts at or after its time.
        const double time = firstSample / sampleRate;

        // Worked example: at 48000 Hz with 128-sample blocks, a change at 2.0 s is applied before
        // the block starting at sample 96000 (exactly 2.0 s), and block 750 is recorded. Several
        // changes that are due at once all land before the same block.
        while (nextChange < scenario.presetChanges.size() && scenario.presetChanges[nextChange].first <= time)
        {
            // An unknown key leaves the current preset in place, but the block is still recorded
            // below.
            if (const auto* preset = p.getPresetLibrary().findPreset (scenario.presetChanges[nextChange].second))
                p.applyPreset (*preset);

            // The index is firstSample / blockSize, which is the block's position when the blocks
            // before it have the full blockSize.
            measurement.presetChangeBlocks.push_back (firstSample / blockSize);
            ++nextChange;
        }
    };

    measurement.result = tools::render (*processor, scenario.sequence, settings);
    return measurement;
}

float rawParameter (const TovalinViolinProcessor& processor, const char* identifier)
{
    // A missing identifier reads as 0.
    const auto* value = processor.getParameterTree().getRawParameterValue (identifier);
    return value != nullptr ? value->load() : 0.0f;
}
} // namespace

Measurement renderScenario (const Scenario& scenario, double sampleRate, int blockSize)
{
    return renderWith (scenario, sampleRate, blockSize, scenario.settings);
}

quillmere_bench::Trace recordTrace (const Scenario& scenario, double sampleRate, int blockSize, std::string& error)
{
    quillmere_bench::Trace trace;
    trace.sampleRate = sampleRate;

    // This is a copy, so the scenario keeps its settings, and only the recording gets the
    // afterBlock hook.
    tools::RenderSettings settings = scenario.settings;
    settings.afterBlock = [&trace, &error] (const TovalinViolinProcessor& processor, const juce::MidiBuffer& midi, int numSamples)
    {
        const ViolinEngine* engine = processor.getEngine();

        if (engine == nullptr)
        {
            error = "the processor has no engine";
            return;
        }

        // The first block is the only one that records the wheels and MIDI mode, which the replay
        // applies once before its first block. Any midi_mode that rounds to a non-zero value
        // counts as standard MIDI.
        if (trace.blocks.empty())
        {
            // What prepareToPlay applied before the first block.
            trace.modWheel = rawParameter (processor, "mod_wheel");
            trace.pitchBend = rawParameter (processor, "pitch_bend");
            trace.standardMidi = std::lround (rawParameter (processor, "midi_mode")) != 0;
        }

        quillmere_bench::TraceBlock block;
        block.length = numSamples;
        const ParameterSnapshot& params = engine->view().params;
        // The snapshot is stored as raw bytes. The replay refuses it unless the size equals its
        // own ParameterSnapshot.
        block.snapshot.resize (sizeof (params));
        std::memcpy (block.snapshot.data(), &params, sizeof (params));

        for (const auto event : midi)
        {
            quillmere_bench::TraceEvent recorded;
            // Clamping keeps each event inside the block, so every split the replay renders fits
            // in the block's length.
            recorded.position = juce::jlimit (0, numSamples, event.samplePosition);
            recorded.bytes.assign (event.data, event.data + event.numBytes);
            block.events.push_back (std::move (recorded));
        }

        trace.blocks.push_back (std::move (block));
    };

    const auto measurement = renderWith (scenario, sampleRate, blockSize, settings);
    const auto& audio = measurement.result.audio;

    // Missing audio or an empty trace counts as failure. An error already set by the hook is kept
    // in place of the generic one.
    if (audio.getNumSamples() == 0 || trace.blocks.empty())
    {
        if (error.empty())
            error = "the render failed (unknown preset or parameter?)";
        return trace;
    }

    // Indices outside the recorded blocks are skipped.
    for (int b : measurement.presetChangeBlocks)
        if (b >= 0 && static_cast<size_t> (b) < trace.blocks.size())
            trace.blocks[static_cast<size_t> (b)].presetChange = true;

    // The hash is sample-major with the channels interleaved, the same order in which the replay
    // hashes left then right.
    SampleHash hash;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            hash.add (audio.getSample (c, i));

    trace.processorHash = hash.value;
    return trace;
}

} // namespace tovalin::bench
