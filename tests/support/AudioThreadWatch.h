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
};

} // namespace tovalin::test
