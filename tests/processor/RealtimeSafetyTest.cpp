#include "support/AudioThreadWatch.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// Runs work on a thread of its own under the kernel's watch, inside a watched
// scope, and returns what the watch counted.
template <typename Work>
AudioThreadWatch::Counts countOnAWatchedThread (Work&& work, bool& kernelWatched)
{
    AudioThreadWatch::resetTotals();

    std::thread thread ([&]
    {
        kernelWatched = AudioThreadWatch::watchKernelCallsOfThisThread();
        AudioThreadWatch::Scope watch;
        work();
    });

    thread.join();
    return AudioThreadWatch::totals();
}
} // namespace

// The watch itself, held to faults planted on a watched thread: each kind of
// work a real-time thread must not do is counted where it should be, the
// calls still do their work (the watch forwards each system call, and keeps
// a signal mask the thread sets), and work without any of it counts nothing
// at all, so the watch adds no noise of its own. The C library's wrappers
// miss stdio's writes, stat and system calls made directly; the kernel's
// watch sees them.
TEST (RealtimeSafety, TheWatchCatchesEachKindOfPlantedFault)
{
    QUILLMERE_SKIP_WITHOUT_AUDIO_THREAD_WATCH();

    int ends[2] = { -1, -1 };
    ASSERT_EQ (::pipe (ends), 0);
    std::mutex mutex;
    std::condition_variable condition;
    std::vector<float> samples (4096, 0.5f);
    const bool kernel = AudioThreadWatch::kernelWatchBuilt();

    struct PlantedFault
    {
        const char* name;
        std::function<bool()> work; // true when the work itself went right
        bool allocates, locks, callsAWrapper, callsTheKernel;
    };

    const PlantedFault faults[] = {
        { "nothing but arithmetic", [&]
          {
              float sum = 0.0f;
              for (auto& sample : samples)
                  sum += sample *= 0.999f;
              return sum > 0.0f;
          },
          false, false, false, false },
        { "a vector growing", []
          {
              std::vector<int> values;
              for (int i = 0; i < 1000; ++i)
                  values.push_back (i);
              return values.size() == 1000;
          },
          true, false, false, false },
        { "a vector growing past what the heap has in hand", []
          {
              std::vector<char> values (64 << 20, 1);
              return values.back() == 1;
          },
          true, false, false, kernel },
        { "fopen", []
          {
              auto* file = std::fopen ("/proc/self/stat", "r");
              return file != nullptr && std::fclose (file) == 0;
          },
          true, false, false, kernel },
        { "a std::mutex", [&]
          {
              const std::lock_guard<std::mutex> lock (mutex);
              return true;
          },
          false, true, false, false },
        { "fprintf to stderr", []
          { return std::fprintf (stderr, "[ planted ] a line the audio thread must not print\n") > 0; },
          false, false, false, kernel },
        { "stat", []
          {
              struct stat status {};
              return ::stat ("/", &status) == 0 && S_ISDIR (status.st_mode);
          },
          false, false, false, kernel },
        { "write", [&]
          {
              const char byte = 1;
              return ::write (ends[1], &byte, 1) == 1;
          },
          false, false, true, kernel },
        { "nanosleep", []
          {
              const timespec duration { 0, 1000 };
              return ::nanosleep (&duration, nullptr) == 0;
          },
          false, false, true, kernel },
        { "a system call made directly", [] { return ::syscall (SYS_getppid) == ::getppid(); }, false, false, false, kernel },
        { "a condition variable's notification", [&]
          {
              condition.notify_one();
              return true;
          },
          false, false, true, false },
        { "yielding", [] { return ::sched_yield() == 0; }, false, false, true, kernel },
        { "blocking every signal", []
          {
              sigset_t all;
              sigset_t before;
              sigset_t during;
              sigfillset (&all);
              const bool blocked = pthread_sigmask (SIG_BLOCK, &all, &before) == 0
                                   && pthread_sigmask (SIG_SETMASK, nullptr, &during) == 0
                                   && sigismember (&during, SIGUSR1) == 1 && sigismember (&during, SIGSYS) == 1;

              // A system call with every signal blocked still goes on.
              struct stat status {};
              const bool called = ::stat ("/", &status) == 0;
              return blocked && called && pthread_sigmask (SIG_SETMASK, &before, nullptr) == 0;
          },
          false, false, false, kernel },
    };

    for (const auto& fault : faults)
    {
        SCOPED_TRACE (fault.name);
        bool kernelWatched = false;
        bool workedAsBefore = false;
        const auto counts = countOnAWatchedThread ([&] { workedAsBefore = fault.work(); }, kernelWatched);

        EXPECT_TRUE (workedAsBefore);
        EXPECT_EQ (kernelWatched, kernel) << "the kernel's watch could not be installed";
        EXPECT_EQ (counts.allocations > 0, fault.allocates) << counts.allocations << " allocations";
        EXPECT_EQ (counts.locks > 0, fault.locks) << counts.locks << " locks";
        EXPECT_EQ (counts.systemCalls > 0, fault.callsAWrapper) << counts.systemCalls << " wrapper calls";

        if (fault.callsTheKernel)
            EXPECT_GT (counts.kernelCalls, 0) << "the kernel's watch missed it";
        else if (! fault.allocates)
            EXPECT_EQ (counts.kernelCalls, 0) << AudioThreadWatch::describeKernelCalls();
    }

    char bytes[2] {};
    EXPECT_EQ (::read (ends[0], bytes, 2), 1) << "the byte written from the watched thread";

    ::close (ends[0]);
    ::close (ends[1]);
}

// The processor on its own audio thread with MIDI of every kind, taking the
// host's automation there (the parameter tree calls the instrument's listener
// on the thread that changed the parameter), while the message thread moves
// parameters, plays the on-screen keyboard and loads saved states and presets
// over and over: the audio thread neither allocates, locks nor calls the
// kernel: the kernel's watch, on that thread alone, sees every system call
// however it is made. Every load leaves the preset unmodified, so the audio thread's next
// automated edit is the first one after it, which the message thread must
// learn of without the audio thread posting to it.
TEST (RealtimeSafety, AudioThreadNeitherAllocatesNorLocks)
{
    QUILLMERE_SKIP_WITHOUT_AUDIO_THREAD_WATCH();

    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);

    constexpr int blockSize = 256;
    constexpr int distinctBlocks = 600;
    processor->prepareToPlay (48000.0, blockSize);

    std::vector<juce::MidiBuffer> midi;
    for (int i = 0; i < distinctBlocks; ++i)
        midi.push_back (makeBlockMidi (i, blockSize));

    // The default preset, not modified.
    juce::MemoryBlock cleanState;
    processor->getStateInformation (cleanState);
    const auto& library = processor->getPresetLibrary();
    const auto* concert = library.findPreset ("factory/Concert");
    ASSERT_NE (concert, nullptr);

    juce::AudioBuffer<float> buffer (2, blockSize);
    const juce::String automated ("reverb");
    std::atomic<bool> messageThreadDone { false };
    std::atomic<int> blocksRendered { 0 };
    bool kernelWatched = false;
    AudioThreadWatch::resetTotals();

    std::thread audio ([&]
    {
        kernelWatched = AudioThreadWatch::watchKernelCallsOfThisThread();
        AudioThreadWatch::Scope watch;

        // Plays until the message thread has done its part (and at least the
        // distinct blocks once), bounded in case it never finishes.
        for (int i = 0; i < 200000 && (i < distinctBlocks || ! messageThreadDone); ++i)
        {
            processor->processBlock (buffer, midi[static_cast<size_t> (i % distinctBlocks)]);
            processor->parameterChanged (automated, static_cast<float> (i % 100) / 100.0f);
            blocksRendered = i + 1;
        }
    });

    // Meanwhile the message thread moves parameters (string material, tuning,
    // room, EQ, the wheels), plays the on-screen keyboard and, in turn, loads
    // the saved state, applies a preset and steps to the next one, each
    // followed by rounds without edits of its own.
    const char* const moved[] = { "tone_test", "a4", "room", "eq_low", "eq_high", "volume", "mod_wheel",
                                  "pitch_bend", "bow_control", "articulation", "wood_tone", "reverb", "grit" };
    int step = 0;
    int loads = 0;
    int markedByTheAudioThread = 0;

    for (int round = 0; loads < 60; ++round)
    {
        switch (round % 6)
        {
            case 0:
            case 1:
            {
                auto* parameter = processor->getParameterTree().getParameter (moved[step % 13]);
                parameter->setValueNotifyingHost (static_cast<float> ((step * 37) % 100) / 99.0f);
                processor->pushKeyboardNote (60 + step % 12, step % 2 == 0 ? 0.8f : 0.0f);
                ++step;
                break;
            }
            case 2:
                if (loads % 3 == 0)
                    processor->setStateInformation (cleanState.getData(), static_cast<int> (cleanState.getSize()));
                else if (loads % 3 == 1)
                    processor->applyPreset (*concert);
                else
                    processor->stepPreset (+1);
                ++loads;
                break;
            case 5:
                // Every load leaves the preset clean, and the message thread
                // has edited nothing since: a mark now is the audio thread's
                // first edit after a load, the path this test is about.
                markedByTheAudioThread += processor->isPresetModified() ? 1 : 0;
                break;
            default:
                break;
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    messageThreadDone = true;
    audio.join();

    EXPECT_GT (markedByTheAudioThread, 0);

    const auto counts = AudioThreadWatch::totals();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_EQ (counts.systemCalls, 0);
    EXPECT_EQ (kernelWatched, AudioThreadWatch::kernelWatchBuilt()) << "the kernel's watch could not be installed";
    EXPECT_EQ (counts.kernelCalls, 0) << AudioThreadWatch::describeKernelCalls();
    EXPECT_GT (step, 0);
    EXPECT_GE (blocksRendered.load(), distinctBlocks);
}
