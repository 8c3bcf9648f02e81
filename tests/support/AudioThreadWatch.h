#pragma once

namespace tovalin::test
{

// Counts heap allocations (malloc family, which operator new uses) and lock
// acquisitions (pthread mutexes and read-write locks) made by the current
// thread while a Scope is alive. The counting hooks are linked into every
// JUCE test executable.
struct AudioThreadWatch
{
    struct Counts
    {
        long allocations = 0;
        long locks = 0;
    };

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
    // malloc and pthread_mutex_lock, so it must neither allocate nor lock.
    static constexpr int maximumCategories = 4;
    static constexpr int maximumFrames = 64;
    static constexpr int keptStacksPerCategory = 16;

    using Attributor = int (*) (void* const* frames, int depth) noexcept;

    // Null switches attribution off. Call with no watched scope alive.
    static void setAttributor (Attributor attributor);

    static Counts totals (int category);

    // Stacks of each category's allocations or locks since the last reset,
    // for failure messages: the first few events and the latest few.
    struct Stack
    {
        bool isLock = false;
        int depth = 0;
        void* frames[maximumFrames] {};
    };

    static int keptStacks (int category, bool locks, Stack* destination, int maximumStacks);
};

} // namespace tovalin::test
