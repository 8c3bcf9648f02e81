#include "HostedInstrument.h"
#include "ModuleSymbols.h"

#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <iostream>
#include <malloc.h>
#include <sstream>
#include <thread>

using namespace tovalin::test;

// Allocations, locks and system calls on the audio thread, told apart by
// whose code asked for them. The watch counts every malloc-family call, every
// pthread lock and every call of the C library's system-call wrappers of the
// watched thread, the plug-in's included (the test program's hooks stand in
// for those functions in every loaded object), and, through the kernel, every
// system call the audio thread makes however it is made (stdio writing, stat,
// a futex inside the C library). For each event the attributor
// walks the call stack, innermost frame first, and resolves the frames that
// lie inside the plug-in's shared object through that object's own symbol
// table:
//  - instrument: a frame of the instrument's own code (namespace tovalin) is
//    on the stack, so the instrument made the call or called the framework
//    code that made it (posting a message to the message thread included);
//    and so is a message posted to the message thread from inside the
//    parameter tree's call of its listeners, which reaches only the
//    instrument's listener here (no editor is open) and posts nothing itself:
//    the compiler may turn the listener's last call into a jump, and then no
//    frame of the listener is left on the stack;
//  - framework: frames of the plug-in's object but none of the instrument's:
//    JUCE's VST3 wrapper inside the plug-in (its callback lock around each
//    processBlock, its parameter listeners, whose lock waits in the kernel
//    while the message thread holds it, system-exclusive messages it copies,
//    the host's event list that it reads back);
//  - host: no frame of the plug-in's object at all: JUCE's VST3 hosting in
//    this test program.
// The instrument's own count has to be zero; the rest is reported.
namespace
{
enum Origin
{
    host = 0,
    framework = 1,
    instrument = 2,
};

constexpr std::uint8_t instrumentCode = 1;
constexpr std::uint8_t messagePost = 2;
constexpr std::uint8_t parameterListenerCall = 4;

ModuleSymbols pluginSymbols;
ModuleSymbols programSymbols; // only to name the host's frames in messages

int attributeToOrigin (void* const* frames, int depth) noexcept
{
    bool inPlugin = false;
    bool posting = false;

    // Frame 0 is the stack walk's own caller; the others are return
    // addresses, so one byte back lies inside the calling instruction.
    for (int i = 0; i < depth; ++i)
    {
        const void* pc = static_cast<const char*> (frames[i]) - (i > 0 ? 1 : 0);

        if (! pluginSymbols.contains (pc))
            continue;

        inPlugin = true;

        if (const auto* function = pluginSymbols.find (pc))
        {
            if ((function->tags & instrumentCode) != 0)
                return instrument;

            posting = posting || (function->tags & messagePost) != 0;

            if (posting && (function->tags & parameterListenerCall) != 0)
                return instrument;
        }
    }

    return inPlugin ? framework : host;
}

std::string describeStacks (Origin origin, AudioThreadWatch::Event kind)
{
    AudioThreadWatch::Stack stacks[AudioThreadWatch::keptStacksPerCategory];
    const int count = AudioThreadWatch::keptStacks (origin, kind, stacks, AudioThreadWatch::keptStacksPerCategory);
    std::ostringstream text;

    for (int s = 0; s < count; ++s)
    {
        text << (kind == AudioThreadWatch::Event::lock         ? "lock"
                 : kind == AudioThreadWatch::Event::systemCall ? "system call"
                 : kind == AudioThreadWatch::Event::kernelCall ? "kernel call"
                                                               : "allocation")
             << ":\n";

        for (int i = 0; i < std::min (stacks[s].depth, 24); ++i)
            text << "    " << pluginSymbols.describe (static_cast<const char*> (stacks[s].frames[i]) - (i > 0 ? 1 : 0),
                                                 &programSymbols)
                 << "\n";
    }

    return text.str();
}

// Installs the attribution for one test and removes it afterwards. The
// plug-in must be loaded: its symbols are read from the loaded object.
struct Attribution
{
    bool ready = false;

    explicit Attribution (juce::AudioPluginInstance&)
    {
        if (! pluginSymbols.load (hosted::binaryFileName()))
            return;

        programSymbols.loadMainProgram();

        const int ours = pluginSymbols.tagFunctions (instrumentCode, { "_ZN7tovalin", "_ZNK7tovalin", "_ZZN7tovalin",
                                                                       "_ZZNK7tovalin", "_Z18createPluginFilterv" });
        const int posts = pluginSymbols.tagFunctions (messagePost, { "_ZN4juce12AsyncUpdater18triggerAsyncUpdate",
                                                                     "_ZN4juce14MessageManager11MessageBase4post",
                                                                     "_ZN4juce14MessageManager24postMessageToSystemQueue" });
        const int listenerCalls = pluginSymbols.tagFunctions (
            parameterListenerCall, { "_ZN4juce28AudioProcessorValueTreeState16ParameterAdapter21parameterValueChanged" });
        ready = ours > 100 && posts > 0 && listenerCalls == 1;

        AudioThreadWatch::setAttributor (attributeToOrigin);
        AudioThreadWatch::resetTotals();
    }

    ~Attribution() { AudioThreadWatch::setAttributor (nullptr); }
};

// A varied block of MIDI: notes on global and member channels, every
// controller the instrument reads, pressure, bends and system exclusive.
void addBlockMidi (std::vector<TimedMidi>& events, std::int64_t start, int block, int blockSize)
{
    const int note = 55 + (block * 7) % 40;
    const int channel = 1 + block % 4;
    const auto at = [&] (int offset, const juce::MidiMessage& message) { events.push_back ({ start + offset, message }); };

    at (0, juce::MidiMessage::noteOn (channel, note, static_cast<juce::uint8> (40 + block % 80)));
    at (blockSize / 4, juce::MidiMessage::controllerEvent (1, 1, block % 128));
    at (blockSize / 4, juce::MidiMessage::controllerEvent (channel, 74, (block * 3) % 128));
    at (blockSize / 3, juce::MidiMessage::pitchWheel (channel, (block * 997) % 16384));
    at (blockSize / 2, juce::MidiMessage::channelPressureChange (channel, block % 128));
    at (blockSize / 2, juce::MidiMessage::controllerEvent (1, 2, (block * 5) % 128));
    at (blockSize / 2, juce::MidiMessage::controllerEvent (1, 11, 127 - block % 128));
    at (blockSize / 2, juce::MidiMessage::controllerEvent (1, 64, block % 2 == 0 ? 127 : 0));

    const juce::uint8 sysex[] = { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0xF7 };
    at (blockSize / 2, juce::MidiMessage (sysex, static_cast<int> (sizeof (sysex))));

    if (block % 3 == 2)
        at (blockSize - 1, juce::MidiMessage::noteOff (channel, note));
    if (block % 50 == 49)
        at (blockSize - 1, juce::MidiMessage::controllerEvent (1, 123, 0));
}
} // namespace

//==============================================================================
// The attribution must see into the plug-in, or a zero below proves nothing:
// the instrument's own state writing allocates, and is attributed to it; and
// the plug-in's calls of the C library reach the watch's hooks, which this
// program exports in place of the library's own.
TEST (HostRealtime, TheAttributionSeesTheInstrumentsOwnAllocations)
{
    QUILLMERE_SKIP_WITHOUT_AUDIO_THREAD_WATCH();

    auto plugin = hosted::loadPrepared (48000.0, 256);
    ASSERT_NE (plugin, nullptr);

    Attribution attribution (*plugin);
    ASSERT_TRUE (attribution.ready) << "the plug-in's symbols could not be read from " << hosted::binaryFileName();

    {
        const AudioThreadWatch::Scope watch;
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
    }

    EXPECT_GT (AudioThreadWatch::totals (instrument).allocations, 0)
        << describeStacks (framework, AudioThreadWatch::Event::allocation);


    // What a library loaded now finds under these names: the hooks only when
    // they lie in this program.
    for (const char* name : { "malloc", "pthread_mutex_lock", "write", "read", "poll", "sched_yield",
                              "pthread_cond_signal", "sem_post", "nanosleep", "open64" })
        EXPECT_TRUE (programSymbols.contains (dlsym (RTLD_DEFAULT, name))) << name << " is not hooked for loaded libraries";
}

// The kernel's watch sees into the plug-in too, and its events are
// attributed like the others: the stack walk starts in the watch's signal
// handler and has to cross the signal's frame into the code that made the
// call. Preparing builds the instrument's engine, whose large blocks each
// come straight from the kernel (mmap) with the threshold set low here.
TEST (HostRealtime, TheKernelWatchSeesTheInstrumentsOwnSystemCalls)
{
    QUILLMERE_SKIP_WITHOUT_AUDIO_THREAD_WATCH();

    if (! AudioThreadWatch::kernelWatchBuilt())
        GTEST_SKIP() << "this build cannot watch the kernel";

    auto plugin = hosted::loadPrepared (48000.0, 256);
    ASSERT_NE (plugin, nullptr);

    Attribution attribution (*plugin);
    ASSERT_TRUE (attribution.ready) << "the plug-in's symbols could not be read from " << hosted::binaryFileName();

    ASSERT_EQ (mallopt (M_MMAP_THRESHOLD, 16 * 1024), 1);

    bool kernelWatched = false;
    std::atomic<bool> prepared { false };

    std::thread preparing ([&]
    {
        kernelWatched = AudioThreadWatch::watchKernelCallsOfThisThread();

        {
            const AudioThreadWatch::Scope watch;
            plugin->releaseResources();
            plugin->prepareToPlay (96000.0, 2048);
        }

        prepared = true;
    });

    // The hosting takes the message thread's lock to prepare.
    while (! prepared)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    preparing.join();
    mallopt (M_MMAP_THRESHOLD, 128 * 1024);

    EXPECT_TRUE (kernelWatched) << "the kernel's watch could not be installed";
    EXPECT_GT (AudioThreadWatch::totals (instrument).kernelCalls, 0)
        << AudioThreadWatch::describeKernelCalls() << "\n"
        << describeStacks (framework, AudioThreadWatch::Event::kernelCall)
        << describeStacks (host, AudioThreadWatch::Event::kernelCall);
}

// The hosted instrument on its own audio thread, with MIDI of every kind in
// every block and all its parameters automated from the audio thread between
// 32-sample blocks, while the message thread moves parameters and loads a
// saved state over and over: the instrument itself neither allocates, locks
// nor calls the kernel there, by any route the kernel sees. The message thread starts only once audio runs,
// and each state it loads is an unmodified preset, so the first edit after
// the preset and after every load reaches the instrument on the audio thread,
// as automation does in a playing host; the instrument has to let the message
// thread know without posting to it from there.
TEST (HostRealtime, TheInstrumentNeitherAllocatesNorLocksOnTheAudioThread)
{
    QUILLMERE_SKIP_WITHOUT_AUDIO_THREAD_WATCH();

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    auto plugin = hosted::loadPrepared (rate, blockSize);
    ASSERT_NE (plugin, nullptr);

    const auto parameters = hosted::instrumentParameters (*plugin);

    // The default preset, not modified.
    juce::MemoryBlock cleanState;
    plugin->getStateInformation (cleanState);

    std::vector<TimedMidi> events;
    constexpr int blocks = 400;
    for (int block = 0; block < blocks; ++block)
        addBlockMidi (events, static_cast<std::int64_t> (block) * blockSize, block, blockSize);

    Attribution attribution (*plugin);
    ASSERT_TRUE (attribution.ready) << "the plug-in's symbols could not be read from " << hosted::binaryFileName();

    std::atomic<bool> audioDone { false };
    std::atomic<int> processCalls { 0 };
    bool kernelWatched = false;

    std::thread audio ([&]
    {
        kernelWatched = AudioThreadWatch::watchKernelCallsOfThisThread();

        // Fixed-seed values prepared outside the watch.
        std::vector<float> automation (4096);
        for (auto& value : automation)
            value = randomUnit();

        HostRender render (*plugin, blockSize);
        render.watchEachBlock (true);

        size_t next = 0;
        int calls = 0;
        render.run (static_cast<std::int64_t> (blocks) * blockSize,
                    // Runs of 32-sample blocks between full ones.
                    [count = 0] (std::int64_t) mutable { return count++ % 9 < 8 ? 32 : 256; },
                    events,
                    [&] (std::int64_t, int)
                    {
                        processCalls.store (calls++);

                        // Between blocks, as a host applies automation.
                        for (auto* parameter : parameters)
                            parameter->setValue (automation[next++ % automation.size()]);
                    });

        processCalls = render.blocksRendered();
        audioDone = true;
    });

    while (processCalls < 16 && ! audioDone)
        std::this_thread::yield();

    int moves = 0;
    int loads = 0;

    // Two moves, a load, then two rounds of the loop with no edit of the
    // message thread's own, so that the audio thread's automation is the
    // first edit after the load.
    for (int round = 0; ! audioDone; ++round)
    {
        if (round % 5 < 2)
        {
            auto* parameter = parameters[static_cast<size_t> (moves * 7) % parameters.size()];
            parameter->setValueNotifyingHost (randomUnit());
            ++moves;
        }
        else if (round % 5 == 2)
        {
            plugin->setStateInformation (cleanState.getData(), static_cast<int> (cleanState.getSize()));
            ++loads;
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    audio.join();

    const auto ours = AudioThreadWatch::totals (instrument);
    const auto wrapper = AudioThreadWatch::totals (framework);
    const auto hosting = AudioThreadWatch::totals (host);

    std::cout << "[ audio    ] " << processCalls << " processing calls, " << loads
              << " state loads; instrument: " << ours.allocations << " allocations, " << ours.locks << " locks, "
              << ours.systemCalls << " system calls, " << ours.kernelCalls
              << " kernel calls; JUCE inside the plug-in: " << wrapper.allocations << " allocations, " << wrapper.locks
              << " locks, " << wrapper.systemCalls << " system calls, " << wrapper.kernelCalls
              << " kernel calls; host: " << hosting.allocations << " allocations, " << hosting.locks << " locks, "
              << hosting.systemCalls << " system calls, " << hosting.kernelCalls << " kernel calls ("
              << AudioThreadWatch::describeKernelCalls() << ")" << std::endl;

    EXPECT_EQ (ours.allocations, 0) << describeStacks (instrument, AudioThreadWatch::Event::allocation);
    EXPECT_EQ (ours.locks, 0) << describeStacks (instrument, AudioThreadWatch::Event::lock);
    EXPECT_EQ (ours.systemCalls, 0) << describeStacks (instrument, AudioThreadWatch::Event::systemCall);
    EXPECT_EQ (kernelWatched, AudioThreadWatch::kernelWatchBuilt()) << "the kernel's watch could not be installed";
    EXPECT_EQ (ours.kernelCalls, 0) << AudioThreadWatch::describeKernelCalls() << "\n"
                                    << describeStacks (instrument, AudioThreadWatch::Event::kernelCall);

    // The watch did see into the plug-in: JUCE's wrapper takes its callback
    // lock once for every processing call.
    EXPECT_GE (wrapper.locks, processCalls.load()) << describeStacks (framework, AudioThreadWatch::Event::lock);
    EXPECT_GT (moves, 0);
    EXPECT_GT (loads, 20);
}
