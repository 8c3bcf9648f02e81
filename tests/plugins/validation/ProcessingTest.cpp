#include "HostedInstrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

using namespace tovalin::test;

namespace
{
std::int64_t samplesIn (double seconds, double sampleRate)
{
    return static_cast<std::int64_t> (std::llround (seconds * sampleRate));
}

// Enough level to be heard, far above anything a silent path could leave.
constexpr double audibleRms = 1.0e-3;

// The instrument's soft clipper keeps every sample below full scale; a sample
// at or above it means something ran away before the clipper or bypassed it.
constexpr float fullScale = 1.0f;

void expectCleanSamples (const SignalReport& report, const std::string& where)
{
    EXPECT_EQ (report.nonFinite, 0) << where << ": " << describe (report);
    EXPECT_EQ (report.subnormal, 0) << where << ": " << describe (report);
    EXPECT_LT (report.peak, fullScale) << where << ": " << describe (report);
}

std::string blockSizeName (int blockSize)
{
    return blockSize > 0 ? std::to_string (blockSize) : std::string ("random");
}
} // namespace

//==============================================================================
// Every host rate with every common block size, and with a block size that
// changes at random on every call (0 below): before the first note the output
// is exactly silent, after it the instrument sounds, and no sample is ever
// non-finite, subnormal or at full scale.
class HostRatesAndBlocks : public ::testing::TestWithParam<std::tuple<double, int>>
{
};

TEST_P (HostRatesAndBlocks, SilentUntilTheFirstNoteThenSoundsCleanly)
{
    const auto [rate, blockSize] = GetParam();
    const int maximumBlockSize = blockSize > 0 ? blockSize : 4096;

    auto plugin = hosted::loadPrepared (rate, maximumBlockSize);
    ASSERT_NE (plugin, nullptr);

    // For every block size above 1 the note falls inside a block.
    const auto noteOn = samplesIn (0.1, rate) + 13;
    const auto noteOff = samplesIn (0.3, rate);
    const std::vector<TimedMidi> events { { noteOn, juce::MidiMessage::noteOn (1, 67, static_cast<juce::uint8> (100)) },
                                          { noteOff, juce::MidiMessage::noteOff (1, 67) } };

    HostRender render (*plugin, maximumBlockSize);
    render.run (samplesIn (0.4, rate),
                blockSize > 0 ? fixedBlocks (blockSize) : randomBlocks (maximumBlockSize, 977u + static_cast<unsigned> (rate)),
                events);

    const auto& out = render.output();
    expectCleanSamples (inspect (out), "whole render");

    const auto beforeNote = inspect (out, 0, noteOn);
    EXPECT_EQ (beforeNote.nonZero, 0) << "before the first note: " << describe (beforeNote);

    const auto afterNote = inspect (out, noteOn, noteOn + samplesIn (0.15, rate));
    EXPECT_GT (afterNote.rms, audibleRms) << "after the first note: " << describe (afterNote);

    // The note starts at its own sample, not at the start or end of its block.
    EXPECT_GE (afterNote.firstNonZero, noteOn);
    EXPECT_LE (afterNote.firstNonZero, noteOn + samplesIn (0.001, rate)) << describe (afterNote);
}

INSTANTIATE_TEST_SUITE_P (Host, HostRatesAndBlocks,
                          ::testing::Combine (::testing::Values (22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0),
                                              ::testing::Values (1, 32, 64, 128, 480, 512, 1024, 4096, 0)),
                          [] (const ::testing::TestParamInfo<std::tuple<double, int>>& parameterInfo)
                          {
                              return std::to_string (static_cast<int> (std::get<0> (parameterInfo.param))) + "Hz_"
                                     + blockSizeName (std::get<1> (parameterInfo.param));
                          });

//==============================================================================
// A host that changes its rate or block size calls prepareToPlay again while a
// note is held, without releasing resources first. Playing goes on cleanly at
// the new rate, across the oversampling boundary in both directions.
TEST (HostReprepare, MidNoteToAnotherRateKeepsPlayingCleanly)
{
    struct Change
    {
        double fromRate;
        int fromBlock;
        double toRate;
        int toBlock;
    };

    const Change changes[] = {
        { 44100.0, 512, 96000.0, 512 },   // into host-rate rendering
        { 96000.0, 256, 44100.0, 1024 },  // back into oversampled rendering
        { 192000.0, 64, 22050.0, 64 },    // the extremes
        { 48000.0, 512, 48000.0, 128 },   // same rate, another block size
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (std::to_string (change.fromRate) + " Hz / " + std::to_string (change.fromBlock) + " -> "
                      + std::to_string (change.toRate) + " Hz / " + std::to_string (change.toBlock));

        auto plugin = hosted::loadPrepared (change.fromRate, change.fromBlock);
        ASSERT_NE (plugin, nullptr);

        HostRender first (*plugin, change.fromBlock);
        first.run (samplesIn (0.2, change.fromRate), fixedBlocks (change.fromBlock),
                   { { samplesIn (0.02, change.fromRate), juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (90)) } });

        expectCleanSamples (inspect (first.output()), "before the change");
        EXPECT_GT (inspect (first.output(), samplesIn (0.05, change.fromRate), first.position()).rms, audibleRms);

        // Still holding the note.
        plugin->prepareToPlay (change.toRate, change.toBlock);
        EXPECT_EQ (plugin->getSampleRate(), change.toRate);

        // The host then releases the old note and plays a new one.
        const auto newNote = samplesIn (0.05, change.toRate) + 3;
        HostRender second (*plugin, change.toBlock);
        second.run (samplesIn (0.25, change.toRate), fixedBlocks (change.toBlock),
                    { { 5, juce::MidiMessage::noteOff (1, 62) },
                      { newNote, juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (90)) } });

        expectCleanSamples (inspect (second.output()), "after the change");

        // The engine is built anew for the new rate: nothing of the old note
        // carries over.
        const auto beforeNewNote = inspect (second.output(), 0, newNote);
        EXPECT_EQ (beforeNewNote.nonZero, 0) << describe (beforeNewNote);
        EXPECT_GT (inspect (second.output(), newNote, second.position()).rms, audibleRms) << "a note after the change";
    }
}

//==============================================================================
// What hosts do around processing: release and prepare again, reset while a
// note sounds, flush parameters with an empty block, change the maximum block
// size, and keep calling after releasing resources.
TEST (HostLifecycle, SurvivesTheCallsHostsMakeAroundProcessing)
{
    constexpr double rate = 48000.0;
    auto plugin = hosted::loadPrepared (rate, 512);
    ASSERT_NE (plugin, nullptr);

    const auto note = [] (int number) { return juce::MidiMessage::noteOn (1, number, static_cast<juce::uint8> (100)); };

    const auto play = [&] (const char* step, int blockSize, std::vector<TimedMidi> events)
    {
        HostRender render (*plugin, blockSize);
        render.run (samplesIn (0.1, rate), fixedBlocks (blockSize), events);
        expectCleanSamples (inspect (render.output()), step);
        return inspect (render.output(), samplesIn (0.02, rate), render.position());
    };

    EXPECT_GT (play ("first note", 512, { { 0, note (64) } }).rms, audibleRms);

    plugin->releaseResources();
    plugin->prepareToPlay (rate, 512);
    play ("after release and prepare", 512, { { 10, note (66) } });

    plugin->reset();
    play ("after a reset mid-note", 512, { { 0, juce::MidiMessage::noteOff (1, 66) } });

    // A block of no samples: hosts use it to hand over parameter changes.
    {
        juce::AudioBuffer<float> empty (2, 0);
        juce::MidiBuffer midi;
        midi.addEvent (note (71), 0);
        plugin->getParameters()[3]->setValue (0.9f);
        plugin->processBlock (empty, midi);
    }
    play ("after an empty block", 512, {});

    plugin->prepareToPlay (rate, 2048);
    EXPECT_GT (play ("larger blocks", 2048, { { 100, note (60) } }).rms, audibleRms);

    plugin->releaseResources();
    play ("after release, without prepare", 512, { { 0, note (62) } });

    plugin->prepareToPlay (rate, 256);
    EXPECT_GT (play ("prepared once more", 256, { { 0, note (74) } }).rms, audibleRms);

    EXPECT_DOUBLE_EQ (plugin->getTailLengthSeconds(), 4.0);
    EXPECT_EQ (plugin->getLatencySamples(), 0);
}
