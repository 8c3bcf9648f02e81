#include "support/AudioThreadWatch.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace tovalin;
using test::AudioThreadWatch;

namespace
{
// A varied block of MIDI: notes on member and global channels, every
// controller the instrument reads, pressure, bends, a system-exclusive event
// and malformed bytes.
juce::MidiBuffer makeBlockMidi (int block, int blockSize)
{
    juce::MidiBuffer midi;
    const int note = 55 + (block * 7) % 40;
    const int channel = 1 + block % 4;

    midi.addEvent (juce::MidiMessage::noteOn (channel, note, static_cast<juce::uint8> (40 + block % 80)), 0);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block % 128), blockSize / 4);
    midi.addEvent (juce::MidiMessage::controllerEvent (channel, 74, (block * 3) % 128), blockSize / 4);
    midi.addEvent (juce::MidiMessage::pitchWheel (channel, (block * 997) % 16384), blockSize / 3);
    midi.addEvent (juce::MidiMessage::channelPressureChange (channel, block % 128), blockSize / 2);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 2, (block * 5) % 128), blockSize / 2);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, 127 - block % 128), blockSize / 2);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, block % 2 == 0 ? 127 : 0), blockSize / 2);

    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0xF7 };
    midi.addEvent (sysex, static_cast<int> (sizeof (sysex)), blockSize / 2);

    const juce::uint8 malformed[] = { 0x90, 0xC8 };
    midi.addEvent (malformed, 2, blockSize / 2);

    if (block % 3 == 2)
        midi.addEvent (juce::MidiMessage::noteOff (channel, note), blockSize - 1);
    if (block % 50 == 49)
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), blockSize - 1);

    return midi;
}
} // namespace

TEST (RealtimeSafety, TheWatchCountsAllocationsAndLocks)
{
    AudioThreadWatch::resetTotals();
    std::mutex mutex;
    {
        AudioThreadWatch::Scope watch;
        auto* volatile block = new int[16];
        delete[] block;
        std::lock_guard<std::mutex> lock (mutex);
    }
    const auto counts = AudioThreadWatch::totals();
    EXPECT_GE (counts.allocations, 2);
    EXPECT_GE (counts.locks, 1);
}

TEST (RealtimeSafety, AudioThreadNeitherAllocatesNorLocks)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);

    constexpr int blockSize = 256;
    constexpr int blocks = 600;
    processor->prepareToPlay (48000.0, blockSize);

    std::vector<juce::MidiBuffer> midi;
    for (int i = 0; i < blocks; ++i)
        midi.push_back (makeBlockMidi (i, blockSize));

    juce::AudioBuffer<float> buffer (2, blockSize);
    std::atomic<bool> audioDone { false };
    AudioThreadWatch::resetTotals();

    std::thread audio ([&]
    {
        AudioThreadWatch::Scope watch;

        for (int i = 0; i < blocks; ++i)
            processor->processBlock (buffer, midi[static_cast<size_t> (i)]);

        audioDone = true;
    });

    // Meanwhile the message thread moves parameters (string material, tuning,
    // room, EQ, the wheels) and plays the on-screen keyboard.
    const char* const moved[] = { "tone_test", "a4", "room", "eq_low", "eq_high", "volume", "mod_wheel",
                                  "pitch_bend", "bow_control", "articulation", "wood_tone", "reverb", "grit" };
    int step = 0;

    while (! audioDone)
    {
        auto* parameter = processor->parameters.getParameter (moved[step % 13]);
        parameter->setValueNotifyingHost (static_cast<float> ((step * 37) % 100) / 99.0f);
        processor->pushKeyboardNote (60 + step % 12, step % 2 == 0 ? 0.8f : 0.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        ++step;
    }

    audio.join();

    const auto counts = AudioThreadWatch::totals();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_GT (step, 0);
}
