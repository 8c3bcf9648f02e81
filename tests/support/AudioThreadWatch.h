#pragma once

#include <string>

namespace tovalin::test
{

// Counts heap allocations (malloc family, which operator new uses), lock
// acquisitions (pthread mutexes and read-write locks) and calls of the C
// library's system-call wrappers (reading and writing descriptors, opening
// and closing files, waiting on descriptors, sockets, sleeping and yielding,
// waking or waiting on condition variables and semaphores) made by the
// current thread while a Scope is alive. The counting hooks are linked into
// every JUCE test executable.
//
// The wrappers miss what the C library does inside itself (stdio writing to
// a stream, stat, a futex under a contended lock) and system calls made
// without a wrapper. So a thread can also hand itself to the kernel's watch
// (watchKernelCallsOfThisThread): from then on every system call it makes,
// whoever makes it, is seen, and those made inside a Scope are counted as
// kernel calls.
struct AudioThreadWatch
{
    struct Counts
    {
        long allocations = 0;
        long locks = 0;
        long systemCalls = 0; // through the C library's wrappers
        long kernelCalls = 0; // seen by the kernel on a kernel-watched thread
    };

    enum class Event
    {
        allocation = 0,
        lock = 1,
        systemCall = 2,
        kernelCall = 3,
    };

    static constexpr int numEventKinds = 4;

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

    // Puts the calling thread under a seccomp filter of its own that stops
    // each of its system calls in the kernel and reports it to the watch (a
    // signal handler), which counts it when a Scope is alive and then makes
    // the call on the thread's behalf, so the program runs on as before.
    // There is no way back: call it first thing on a thread made for the
    // watched work, one that starts no program. Threads it creates inherit
    // the filter (their calls go on, and are counted inside their own
    // scopes). False when this build or machine cannot do it: sanitizer
    // builds, processors other than x86-64, kernels without seccomp filters.
    static bool watchKernelCallsOfThisThread();

    // Whether this build can watch the kernel at all: where it can, a false
    // from watchKernelCallsOfThisThread is a failure of the machine.
    static bool kernelWatchBuilt() noexcept;

    // The kernel calls counted since the last reset, by name (or number) and
    // count, for failure messages: "write x20, newfstatat x1".
    static std::string describeKernelCalls();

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
