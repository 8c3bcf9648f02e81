#pragma once

#include <ctime>
#include <fstream>
#include <iomanip>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

// What a piece of work costs, as the processor time spent on it. Tests that
// bound the cost of hostile input measure this rather than the time on the
// clock: a busy machine stretches the clock time of the same work many times
// over (seconds for what takes a tenth of one on a quiet machine), while the
// processor time the work itself needs stays about the same. Plain C++, so
// the engine's tests can use it too.
namespace tovalin::test
{

// A span of processor time, compared as such and printed in milliseconds.
struct CpuTime
{
    double milliseconds = 0.0;

    static CpuTime ms (double value) noexcept { return { value }; }

    friend bool operator< (CpuTime a, CpuTime b) noexcept { return a.milliseconds < b.milliseconds; }
    friend bool operator> (CpuTime a, CpuTime b) noexcept { return b < a; }
    friend bool operator<= (CpuTime a, CpuTime b) noexcept { return ! (b < a); }
    friend bool operator>= (CpuTime a, CpuTime b) noexcept { return ! (a < b); }
    friend CpuTime operator+ (CpuTime a, CpuTime b) noexcept { return { a.milliseconds + b.milliseconds }; }
    friend CpuTime operator- (CpuTime a, CpuTime b) noexcept { return { a.milliseconds - b.milliseconds }; }
    friend CpuTime operator* (CpuTime a, double factor) noexcept { return { a.milliseconds * factor }; }
    CpuTime& operator+= (CpuTime other) noexcept { milliseconds += other.milliseconds; return *this; }

    friend std::ostream& operator<< (std::ostream& out, CpuTime time)
    {
        std::ostringstream text;
        text << std::fixed << std::setprecision (time.milliseconds < 10.0 ? 3 : 1) << time.milliseconds << " ms of CPU time";
        return out << text.str();
    }
};

// The processor time the calling thread has used so far. Work that other
// threads do is not in it: measure only work that runs on the caller.
inline CpuTime threadCpuTime() noexcept
{
    timespec now {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return { static_cast<double> (now.tv_sec) * 1000.0 + static_cast<double> (now.tv_nsec) / 1.0e6 };
}

// The processor time the work costs the calling thread.
template <typename Work>
CpuTime cpuTimeOf (Work&& work)
{
    const auto before = threadCpuTime();
    work();
    return threadCpuTime() - before;
}

// The least processor time the work costs the calling thread in a few runs.
// Even processor time is not quite free of the machine's load: memory that a
// process touches for the first time costs page faults, which a virtual
// machine makes dear and a busy one dearer (on ours, tens of times what the
// work itself needs, now and then), and caches shared with busy neighbours
// slow everything. All of that only adds, and mostly to the first run, so the
// least of the runs is the work's own cost. The work must leave the same
// state behind at each run.
template <typename Work>
CpuTime leastCpuTimeOf (int runs, Work&& work)
{
    auto least = cpuTimeOf (work);
    for (int i = 1; i < runs; ++i)
    {
        const auto next = cpuTimeOf (work);
        if (next < least)
            least = next;
    }
    return least;
}

// The processor time a running process has used in all its threads so far,
// from /proc (counted in the kernel's clock ticks, hundredths of a second
// here); nothing once the process has gone or was reaped.
inline std::optional<CpuTime> processCpuTime (pid_t pid)
{
    std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
    std::string line;

    if (! std::getline (file, line))
        return std::nullopt;

    // The name in parentheses may hold spaces and parentheses of its own:
    // the fields counted here follow its last ')'. utime and stime are the
    // stat's 14th and 15th fields, the 12th and 13th after the name.
    const auto nameEnd = line.rfind (')');
    if (nameEnd == std::string::npos)
        return std::nullopt;

    std::istringstream fields (line.substr (nameEnd + 1));
    std::string field;
    for (int i = 0; i < 11 && fields >> field; ++i) {}

    unsigned long long user = 0, system = 0;
    if (! (fields >> user >> system))
        return std::nullopt;

    const auto ticksPerSecond = static_cast<double> (::sysconf (_SC_CLK_TCK));
    return CpuTime { static_cast<double> (user + system) * 1000.0 / ticksPerSecond };
}

// The processor time of a reaped child, from the usage wait4 gave.
inline CpuTime cpuTimeFromUsage (const timeval& user, const timeval& system) noexcept
{
    const auto ms = [] (const timeval& t) { return static_cast<double> (t.tv_sec) * 1000.0 + static_cast<double> (t.tv_usec) / 1000.0; };
    return { ms (user) + ms (system) };
}

} // namespace tovalin::test
