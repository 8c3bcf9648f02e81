#include "HostedInstrument.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace tovalin::test;

// Hosts restore states from worker threads and move parameters from the
// message thread while the audio thread keeps processing. Nothing may crash,
// hang or reach the output as a bad sample, and the instance must come out of
// it whole.
TEST (HostThreads, StateFromAWorkerAndParametersFromTheMessageThreadWhileAudioRuns)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 128;
    auto plugin = hosted::loadPrepared (rate, blockSize);
    ASSERT_NE (plugin, nullptr);

    const auto parameters = hosted::instrumentParameters (*plugin);

    // A handful of different states to restore.
    std::vector<juce::MemoryBlock> states;
    for (int i = 0; i < 6; ++i)
    {
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (randomUnit());

        states.emplace_back();
        plugin->getStateInformation (states.back());
    }

    std::atomic<bool> audioDone { false }, workerDone { false };
    std::atomic<int> statesSet { 0 };
    SignalReport audioReport;

    std::thread audio ([&]
    {
        std::vector<TimedMidi> events;
        for (int i = 0; i < 200; ++i)
        {
            const std::int64_t t = i * 600 + 11;
            events.push_back ({ t, juce::MidiMessage::noteOn (1 + i % 3, 48 + (i * 5) % 40, static_cast<juce::uint8> (100)) });
            events.push_back ({ t + 500, juce::MidiMessage::noteOff (1 + i % 3, 48 + (i * 5) % 40) });
        }

        HostRender render (*plugin, blockSize);

        // At least a second of audio, and on until the worker has finished.
        while (render.position() < static_cast<std::int64_t> (rate) || ! workerDone)
            render.run (blockSize * 16, fixedBlocks (blockSize), events);

        audioReport = inspect (render.output());
        audioDone = true;
    });

    std::thread worker ([&]
    {
        for (int i = 0; i < 60; ++i)
        {
            const auto& state = states[static_cast<size_t> (i) % states.size()];
            plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            ++statesSet;
        }

        workerDone = true;
    });

    int moves = 0;

    while (! audioDone)
    {
        auto* parameter = parameters[static_cast<size_t> (moves) % parameters.size()];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (randomUnit());
        parameter->endChangeGesture();
        ++moves;

        // The worker's state calls wait for the message thread to let them in.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    worker.join();
    audio.join();

    EXPECT_EQ (statesSet.load(), 60);
    EXPECT_GT (moves, 0);
    EXPECT_EQ (audioReport.nonFinite, 0) << describe (audioReport);
    EXPECT_EQ (audioReport.subnormal, 0) << describe (audioReport);
    EXPECT_LT (audioReport.peak, 1.0f) << describe (audioReport);

    // Whole afterwards: legal values, and a state round trip still holds.
    for (auto* parameter : parameters)
    {
        const float value = parameter->getValue();
        EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f) << parameter->getName (100);
    }

    plugin->setStateInformation (states.front().getData(), static_cast<int> (states.front().getSize()));
    juce::MemoryBlock again;
    plugin->getStateInformation (again);
    EXPECT_EQ (again, states.front());
}
