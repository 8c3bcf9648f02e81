#include "support/AudioThreadWatch.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

// glibc's own allocator entry points, used to forward the interposed calls.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
using Watch = tovalin::test::AudioThreadWatch;

thread_local bool watching = false;

// Simulated memory exhaustion: the n-th allocation from now on this thread
// fails (0: none fails).
thread_local long allocationsUntilFailure = 0;

bool simulatedFailure() noexcept
{
    if (allocationsUntilFailure <= 0)
        return false;

    return --allocationsUntilFailure == 0;
}
std::atomic<long> eventCount[Watch::numEventKinds] {};
std::atomic<long> liveBlocks { 0 };

void* counted (void* block) noexcept
{
    if (block != nullptr)
        liveBlocks.fetch_add (1, std::memory_order_relaxed);
    return block;
}

// Attribution: per-category totals and the first stacks of each category.
std::atomic<Watch::Attributor> attributor { nullptr };
std::atomic<long> categoryEvents[Watch::maximumCategories][Watch::numEventKinds] {};
std::atomic<int> keptCount[Watch::maximumCategories][Watch::numEventKinds] {};
Watch::Stack kept[Watch::maximumCategories][Watch::numEventKinds][Watch::keptStacksPerCategory];

// Walking the stack may itself lock or allocate inside the unwinder; those
// calls must not be attributed again.
thread_local bool attributing = false;

void attribute (Watch::Event kind) noexcept
{
    const auto classify = attributor.load (std::memory_order_acquire);

    if (classify == nullptr || attributing)
        return;

    attributing = true;

    void* frames[Watch::maximumFrames];
    const int depth = backtrace (frames, Watch::maximumFrames);
    const int category = classify (frames, depth);

    if (category >= 0 && category < Watch::maximumCategories)
    {
        const auto k = static_cast<int> (kind);
        categoryEvents[category][k].fetch_add (1, std::memory_order_relaxed);

        // The first half of the slots keeps the first events, the second half
        // the latest ones, so that steady-state events show up as well as
        // start-up ones.
        constexpr int firstSlots = Watch::keptStacksPerCategory / 2;
        const int event = keptCount[category][k].fetch_add (1, std::memory_order_relaxed);
        const int slot = event < firstSlots
                             ? event
                             : firstSlots + (event - firstSlots) % (Watch::keptStacksPerCategory - firstSlots);

        {
            auto& stack = kept[category][k][slot];
            stack.kind = kind;
            stack.depth = depth;

            for (int i = 0; i < depth; ++i)
                stack.frames[i] = frames[i];
        }
    }

    attributing = false;
}

void count (Watch::Event kind) noexcept
{
    if (watching && ! attributing)
    {
        eventCount[static_cast<int> (kind)].fetch_add (1, std::memory_order_relaxed);
        attribute (kind);
    }
}

void countAllocation() noexcept { count (Watch::Event::allocation); }
void countLock() noexcept { count (Watch::Event::lock); }
void countSystemCall() noexcept { count (Watch::Event::systemCall); }

using MutexFunction = int (*) (pthread_mutex_t*);
using RwFunction = int (*) (pthread_rwlock_t*);

// Resolved on first use: static initialisers elsewhere may lock before this
// file's own statics exist. Resolving takes no interposed lock.
template <typename Function>
Function realFunction (std::atomic<Function>& cache, const char* name) noexcept
{
    auto function = cache.load (std::memory_order_acquire);

    if (function == nullptr)
    {
        function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cache.store (function, std::memory_order_release);
    }

    return function;
}

std::atomic<MutexFunction> realMutexLock { nullptr };
std::atomic<MutexFunction> realMutexTryLock { nullptr };
std::atomic<RwFunction> realReadLock { nullptr };
std::atomic<RwFunction> realWriteLock { nullptr };
} // namespace

// The C library's own definition of a function wrapped below, of the given
// type, found on first use.
#define QUILLMERE_REAL(Function, function)                                                         \
    [] () noexcept                                                                                 \
    {                                                                                              \
        static std::atomic<Function> cache { nullptr };                                            \
        return realFunction (cache, #function);                                                    \
    }()

// A system-call wrapper of the C library that counts each call and forwards it.
#define QUILLMERE_COUNTED_CALL(result, function, parameters, arguments)                            \
    result function parameters                                                                     \
    {                                                                                              \
        countSystemCall();                                                                         \
        using Function = result (*) parameters;                                                    \
        return QUILLMERE_REAL (Function, function) arguments;                                      \
    }

#if ! QUILLMERE_NO_AUDIO_THREAD_WATCH
extern "C"
{
void* malloc (size_t size)
{
    countAllocation();
    if (simulatedFailure())
        return nullptr;
    return counted (__libc_malloc (size));
}

void* calloc (size_t count, size_t size)
{
    countAllocation();
    if (simulatedFailure())
        return nullptr;
    return counted (__libc_calloc (count, size));
}

void* realloc (void* pointer, size_t size)
{
    countAllocation();
    if (simulatedFailure())
        return nullptr;

    void* result = __libc_realloc (pointer, size);

    // A new block from nothing, or the old block freed by a size of zero.
    if (pointer == nullptr && result != nullptr)
        liveBlocks.fetch_add (1, std::memory_order_relaxed);
    else if (pointer != nullptr && size == 0 && result == nullptr)
        liveBlocks.fetch_sub (1, std::memory_order_relaxed);

    return result;
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    if (simulatedFailure())
        return nullptr;
    return counted (__libc_memalign (alignment, size));
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    if (simulatedFailure())
        return nullptr;
    return counted (__libc_memalign (alignment, size));
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    countAllocation();
    *result = simulatedFailure() ? nullptr : counted (__libc_memalign (alignment, size));
    return *result != nullptr ? 0 : 12; // ENOMEM
}

void free (void* pointer)
{
    if (pointer != nullptr)
    {
        countAllocation();
        liveBlocks.fetch_sub (1, std::memory_order_relaxed);
    }
    __libc_free (pointer);
}

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    countLock();
    return realFunction (realMutexLock, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    countLock();
    return realFunction (realMutexTryLock, "pthread_mutex_trylock") (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    countLock();
    return realFunction (realReadLock, "pthread_rwlock_rdlock") (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    countLock();
    return realFunction (realWriteLock, "pthread_rwlock_wrlock") (lock);
}

// Calls that enter the kernel, or may: descriptors and files, waiting,
// sockets, sleeping and yielding, and the wake-ups and waits of condition
// variables and semaphores (futexes). Only calls made through the C
// library's exported functions are seen, which is how JUCE and the
// instrument make them.
QUILLMERE_COUNTED_CALL (ssize_t, read, (int fd, void* data, size_t size), (fd, data, size))
QUILLMERE_COUNTED_CALL (ssize_t, write, (int fd, const void* data, size_t size), (fd, data, size))
QUILLMERE_COUNTED_CALL (ssize_t, readv, (int fd, const struct iovec* parts, int count), (fd, parts, count))
QUILLMERE_COUNTED_CALL (ssize_t, writev, (int fd, const struct iovec* parts, int count), (fd, parts, count))
QUILLMERE_COUNTED_CALL (ssize_t, pread, (int fd, void* data, size_t size, off_t at), (fd, data, size, at))
QUILLMERE_COUNTED_CALL (ssize_t, pwrite, (int fd, const void* data, size_t size, off_t at), (fd, data, size, at))
QUILLMERE_COUNTED_CALL (int, close, (int fd), (fd))
QUILLMERE_COUNTED_CALL (int, poll, (struct pollfd* fds, nfds_t count, int timeout), (fds, count, timeout))
QUILLMERE_COUNTED_CALL (int, ppoll, (struct pollfd* fds, nfds_t count, const struct timespec* timeout, const sigset_t* mask),
                        (fds, count, timeout, mask))
QUILLMERE_COUNTED_CALL (int, select, (int count, fd_set* in, fd_set* out, fd_set* error, struct timeval* timeout),
                        (count, in, out, error, timeout))
QUILLMERE_COUNTED_CALL (int, epoll_wait, (int fd, struct epoll_event* events, int count, int timeout),
                        (fd, events, count, timeout))
QUILLMERE_COUNTED_CALL (ssize_t, send, (int fd, const void* data, size_t size, int flags), (fd, data, size, flags))
QUILLMERE_COUNTED_CALL (ssize_t, sendto, (int fd, const void* data, size_t size, int flags, const struct sockaddr* to, socklen_t length),
                        (fd, data, size, flags, to, length))
QUILLMERE_COUNTED_CALL (ssize_t, sendmsg, (int fd, const struct msghdr* message, int flags), (fd, message, flags))
QUILLMERE_COUNTED_CALL (ssize_t, recv, (int fd, void* data, size_t size, int flags), (fd, data, size, flags))
QUILLMERE_COUNTED_CALL (ssize_t, recvfrom, (int fd, void* data, size_t size, int flags, struct sockaddr* from, socklen_t* length),
                        (fd, data, size, flags, from, length))
QUILLMERE_COUNTED_CALL (ssize_t, recvmsg, (int fd, struct msghdr* message, int flags), (fd, message, flags))
QUILLMERE_COUNTED_CALL (int, nanosleep, (const struct timespec* duration, struct timespec* remaining), (duration, remaining))
QUILLMERE_COUNTED_CALL (int, clock_nanosleep, (clockid_t clock, int flags, const struct timespec* duration, struct timespec* remaining),
                        (clock, flags, duration, remaining))
QUILLMERE_COUNTED_CALL (int, usleep, (useconds_t microseconds), (microseconds))
QUILLMERE_COUNTED_CALL (unsigned int, sleep, (unsigned int seconds), (seconds))
QUILLMERE_COUNTED_CALL (int, pthread_cond_signal, (pthread_cond_t* condition), (condition))
QUILLMERE_COUNTED_CALL (int, pthread_cond_broadcast, (pthread_cond_t* condition), (condition))
QUILLMERE_COUNTED_CALL (int, pthread_cond_wait, (pthread_cond_t* condition, pthread_mutex_t* mutex), (condition, mutex))
QUILLMERE_COUNTED_CALL (int, pthread_cond_timedwait, (pthread_cond_t* condition, pthread_mutex_t* mutex, const struct timespec* until),
                        (condition, mutex, until))
QUILLMERE_COUNTED_CALL (int, sem_post, (sem_t* semaphore), (semaphore))
QUILLMERE_COUNTED_CALL (int, sem_wait, (sem_t* semaphore), (semaphore))
QUILLMERE_COUNTED_CALL (int, sem_timedwait, (sem_t* semaphore, const struct timespec* until), (semaphore, until))

int sched_yield() noexcept
{
    countSystemCall();
    using Function = int (*)();
    return QUILLMERE_REAL (Function, sched_yield)();
}

// open and openat take the mode only when they may create the file.
#define QUILLMERE_COUNTED_OPEN(function, parameters, arguments)                                    \
    int function parameters                                                                        \
    {                                                                                              \
        countSystemCall();                                                                         \
        mode_t mode = 0;                                                                           \
        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)                            \
        {                                                                                          \
            va_list rest;                                                                          \
            va_start (rest, flags);                                                                \
            mode = va_arg (rest, mode_t);                                                          \
            va_end (rest);                                                                         \
        }                                                                                          \
        using Function = int (*) parameters;                                                       \
        return QUILLMERE_REAL (Function, function) arguments;                                      \
    }

QUILLMERE_COUNTED_OPEN (open, (const char* path, int flags, ...), (path, flags, mode))
QUILLMERE_COUNTED_OPEN (open64, (const char* path, int flags, ...), (path, flags, mode))
QUILLMERE_COUNTED_OPEN (openat, (int folder, const char* path, int flags, ...), (folder, path, flags, mode))
QUILLMERE_COUNTED_OPEN (openat64, (int folder, const char* path, int flags, ...), (folder, path, flags, mode))
}
#endif

namespace tovalin::test
{

AudioThreadWatch::Scope::Scope() { watching = true; }
AudioThreadWatch::Scope::~Scope() { watching = false; }

bool AudioThreadWatch::available() noexcept
{
#if QUILLMERE_NO_AUDIO_THREAD_WATCH
    return false;
#else
    return true;
#endif
}

AudioThreadWatch::Counts AudioThreadWatch::totals()
{
    return { eventCount[0].load(), eventCount[1].load(), eventCount[2].load() };
}

void AudioThreadWatch::failNthAllocation (long n)
{
    allocationsUntilFailure = n;
}

long AudioThreadWatch::liveHeapBlocks()
{
    return liveBlocks.load (std::memory_order_relaxed);
}

void AudioThreadWatch::resetTotals()
{
    for (auto& total : eventCount)
        total = 0;

    for (int i = 0; i < maximumCategories; ++i)
    {
        for (int kind = 0; kind < numEventKinds; ++kind)
        {
            categoryEvents[i][kind] = 0;
            keptCount[i][kind] = 0;
        }
    }
}

void AudioThreadWatch::setAttributor (Attributor newAttributor)
{
    // The first backtrace loads the unwinder, which allocates; do that here,
    // outside any watched scope.
    void* frames[4];
    backtrace (frames, 4);

    attributor.store (newAttributor, std::memory_order_release);
}

AudioThreadWatch::Counts AudioThreadWatch::totals (int category)
{
    if (category < 0 || category >= maximumCategories)
        return {};

    return { categoryEvents[category][0].load(), categoryEvents[category][1].load(), categoryEvents[category][2].load() };
}

int AudioThreadWatch::keptStacks (int category, Event kind, Stack* destination, int maximumStacks)
{
    if (category < 0 || category >= maximumCategories)
        return 0;

    const auto k = static_cast<int> (kind);
    int count = keptCount[category][k].load();

    if (count > keptStacksPerCategory)
        count = keptStacksPerCategory;
    if (count > maximumStacks)
        count = maximumStacks;

    for (int i = 0; i < count; ++i)
        destination[i] = kept[category][k][i];

    return count;
}

} // namespace tovalin::test
