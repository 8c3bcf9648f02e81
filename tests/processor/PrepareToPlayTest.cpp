#include "support/AudioThreadWatch.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace tovalin;
using test::AudioThreadWatch;

namespace
{
float renderLevel (TovalinViolinProcessor& processor, int blocks, bool startNote)
{
    juce::AudioBuffer<float> buffer (2, 256);
    float peak = 0.0f;

    for (int i = 0; i < blocks; ++i)
    {
        juce::MidiBuffer midi;
        if (startNote && i == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.9f), 0);
        processor.processBlock (buffer, midi);
        peak = std::max (peak, buffer.getMagnitude (0, 256));
    }

    return peak;
}
} // namespace

TEST (PrepareToPlay, RunningOutOfMemoryKeepsTheOldEnginePlaying)
{
    QUILLMERE_SKIP_WITHOUT_AUDIO_THREAD_WATCH();

    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);
    processor->prepareToPlay (48000.0, 256);
    ASSERT_GT (renderLevel (*processor, 40, true), 1.0e-3f);

    // Fail each allocation the preparation makes in turn, until one
    // preparation gets through: every failed one leaves the old engine in
    // place and sounding.
    int failures = 0;
    for (long n = 1; n < 1000; ++n)
    {
        AudioThreadWatch::failNthAllocation (n);
        processor->prepareToPlay (96000.0, 256);
        AudioThreadWatch::failNthAllocation (0);

        if (processor->getEngine()->view().baseRate == 96000.0)
            break;

        ++failures;
        EXPECT_EQ (processor->getEngine()->view().baseRate, 48000.0) << "allocation " << n;
        EXPECT_GT (renderLevel (*processor, 2, false), 1.0e-4f) << "allocation " << n;
    }

    EXPECT_GT (failures, 10); // the engine, every delay line and the reverb's buffers
    EXPECT_EQ (processor->getEngine()->view().baseRate, 96000.0);
    EXPECT_GT (renderLevel (*processor, 40, true), 1.0e-3f);
}

TEST (PrepareToPlay, ResetOnTheAudioThreadNeitherAllocatesNorLocks)
{
    QUILLMERE_SKIP_WITHOUT_AUDIO_THREAD_WATCH();

    // Hosts may stop processing, and so reset, from the audio thread.
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);
    processor->prepareToPlay (44100.0, 256);
    renderLevel (*processor, 20, true);

    AudioThreadWatch::resetTotals();
    {
        AudioThreadWatch::Scope watch;
        processor->reset();
    }

    EXPECT_EQ (AudioThreadWatch::totals().allocations, 0);
    EXPECT_EQ (AudioThreadWatch::totals().locks, 0);
    EXPECT_EQ (AudioThreadWatch::totals().systemCalls, 0);
    EXPECT_EQ (renderLevel (*processor, 1, false), 0.0f);
}

// Hosts hand over any rate. One the engine is not built for (no number, or far
// outside what sound cards run at) leaves the instrument without an engine:
// silent, also mid-note, with nothing allocated on the audio thread; the old
// engine would play at the wrong rate. A supported rate plays again.
TEST (PrepareToPlay, AnUnsupportedRateLeavesTheInstrumentSilentUntilASupportedOne)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);

    const double refused[] = { std::nan (""), INFINITY, -INFINITY, 0.0, -44100.0, 5.0e-324, 7999.0, 384001.0, 1.0e9 };

    for (double rate : refused)
    {
        SCOPED_TRACE (rate);
        processor->prepareToPlay (48000.0, 256);
        ASSERT_GT (renderLevel (*processor, 40, true), 1.0e-3f);

        processor->prepareToPlay (rate, 256);
        EXPECT_TRUE (processor->getEngine() == nullptr);
        processor->reset();

        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.9f), 0);
        processor->pushKeyboardNote (64, 0.8f);

        AudioThreadWatch::resetTotals();
        for (int i = 0; i < 4; ++i)
        {
            {
                AudioThreadWatch::Scope watch;
                processor->processBlock (buffer, midi);
            }
            EXPECT_EQ (buffer.getMagnitude (0, 256), 0.0f);
        }
        EXPECT_EQ (AudioThreadWatch::totals().allocations, 0);
        EXPECT_EQ (AudioThreadWatch::totals().locks, 0);
    }

    // The ends of the range play.
    for (double rate : { 8000.0, 384000.0 })
    {
        processor->prepareToPlay (rate, 256);
        ASSERT_TRUE (processor->getEngine() != nullptr) << rate;
        EXPECT_EQ (processor->getEngine()->view().baseRate, rate);
        EXPECT_GT (renderLevel (*processor, 40, true), 1.0e-3f) << rate;
    }
}
