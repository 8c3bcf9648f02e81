#pragma once

namespace tovalin::test
{

// Counts heap allocations (malloc family, which operator new uses), lock
// acquisitions (pthread mutexes and read-write locks) and calls into the
// kernel (reading and writing descriptors, opening and closing files,
// waiting on descriptors, sockets, sleeping and yielding, waking or waiting
// on condition variables and semaphores) made by the current thread while a
// Scope is alive. The counting hooks are linked into every JUCE test
// executable.
struct AudioThreadWatch
{
    struct Counts
    {
        long allocations = 0;
        long locks = 0;
        long systemCalls = 0;
    };

    enum class Event
    {
        allocation = 0,
        lock = 1,
        systemCall = 2,
    };

    static constexpr int numEventKinds = 3;

    // False in sanitizer builds: their allocator cannot live beside the
    // watch's replacement of malloc, so the hooks are left out and nothing is
    // counted. Tests that rely on the watch skip there
    // (QUILLMERE_SKIP_WITHOUT_AUDIO_THREAD_WATCH).
    static bool available() noexcept;

    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
    };

    // Totals of every thread's watched scopes since the last reset.
    static Counts totals();
    static void resetTotals();

    // Heap blocks that every thread of the program has allocated and not yet
    // freed: its growth across a piece of work is what that work leaked.
    static long liveHeapBlocks();

    // Simulates memory running out: the n-th allocation made from now on by
    // the calling thread returns null (operator new then throws). 0 switches
    // it off. Not counted as a failure of anything else.
    static void failNthAllocation (long n);

    //==============================================================================
    // Optional attribution. While an attributor is installed, the call stack of
    // every counted event is handed to it (innermost frame first) and the event
    // is also counted under the category it returns. The attributor runs inside
    // malloc, pthread_mutex_lock and the system-call wrappers, so it must
    // neither allocate, lock nor call the kernel.
    static constexpr int maximumCategories = 4;
    static constexpr int maximumFrames = 64;
    static constexpr int keptStacksPerCategory = 16;

    using Attributor = int (*) (void* const* frames, int depth) noexcept;

    // Null switches attribution off. Call with no watched scope alive.
    static void setAttributor (Attributor attributor);

    static Counts totals (int category);

    // Stacks of each category's events of one kind since the last reset, for
    // failure messages: the first few events and the latest few.
    struct Stack
    {
        Event kind = Event::allocation;
        int depth = 0;
        void* frames[maximumFrames] {};
    };

    static int keptStacks (int category, Event kind, Stack* destination, int maximumStacks);
};

} // namespace tovalin::test

// Ends the current test as skipped when the watch counts nothing (sanitizer builds).
#define QUILLMERE_SKIP_WITHOUT_AUDIO_THREAD_WATCH()                                                            \
    if (! ::tovalin::test::AudioThreadWatch::available())                                                      \
    GTEST_SKIP() << "the audio-thread watch is left out of sanitizer builds (its malloc replacement cannot run " \
                    "beside AddressSanitizer's allocator)"
