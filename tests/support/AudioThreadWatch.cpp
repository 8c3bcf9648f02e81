#include "support/AudioThreadWatch.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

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
std::atomic<long> allocationCount { 0 };
std::atomic<long> lockCount { 0 };
std::atomic<long> liveBlocks { 0 };

void* counted (void* block) noexcept
{
    if (block != nullptr)
        liveBlocks.fetch_add (1, std::memory_order_relaxed);
    return block;
}

// Attribution: per-category totals and the first stacks of each category.
std::atomic<Watch::Attributor> attributor { nullptr };
std::atomic<long> categoryAllocations[Watch::maximumCategories] {};
std::atomic<long> categoryLocks[Watch::maximumCategories] {};
std::atomic<int> keptCount[Watch::maximumCategories][2] {};
Watch::Stack kept[Watch::maximumCategories][2][Watch::keptStacksPerCategory];

// Walking the stack may itself lock or allocate inside the unwinder; those
// calls must not be attributed again.
thread_local bool attributing = false;

void attribute (bool isLock) noexcept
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
        (isLock ? categoryLocks : categoryAllocations)[category].fetch_add (1, std::memory_order_relaxed);

        // The first half of the slots keeps the first events, the second half
        // the latest ones, so that steady-state events show up as well as
        // start-up ones.
        constexpr int firstSlots = Watch::keptStacksPerCategory / 2;
        const int event = keptCount[category][isLock ? 1 : 0].fetch_add (1, std::memory_order_relaxed);
        const int slot = event < firstSlots
                             ? event
                             : firstSlots + (event - firstSlots) % (Watch::keptStacksPerCategory - firstSlots);

        {
            auto& stack = kept[category][isLock ? 1 : 0][slot];
            stack.isLock = isLock;
            stack.depth = depth;

            for (int i = 0; i < depth; ++i)
                stack.frames[i] = frames[i];
        }
    }

    attributing = false;
}

void countAllocation() noexcept
{
    if (watching && ! attributing)
    {
        allocationCount.fetch_add (1, std::memory_order_relaxed);
        attribute (false);
    }
}

void countLock() noexcept
{
    if (watching && ! attributing)
    {
        lockCount.fetch_add (1, std::memory_order_relaxed);
        attribute (true);
    }
}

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
}

namespace tovalin::test
{

AudioThreadWatch::Scope::Scope() { watching = true; }
AudioThreadWatch::Scope::~Scope() { watching = false; }

AudioThreadWatch::Counts AudioThreadWatch::totals()
{
    return { allocationCount.load(), lockCount.load() };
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
    allocationCount = 0;
    lockCount = 0;

    for (int i = 0; i < maximumCategories; ++i)
    {
        categoryAllocations[i] = 0;
        categoryLocks[i] = 0;
        keptCount[i][0] = 0;
        keptCount[i][1] = 0;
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

    return { categoryAllocations[category].load(), categoryLocks[category].load() };
}

int AudioThreadWatch::keptStacks (int category, bool locks, Stack* destination, int maximumStacks)
{
    if (category < 0 || category >= maximumCategories)
        return 0;

    int count = keptCount[category][locks ? 1 : 0].load();

    if (count > keptStacksPerCategory)
        count = keptStacksPerCategory;
    if (count > maximumStacks)
        count = maximumStacks;

    for (int i = 0; i < count; ++i)
        destination[i] = kept[category][locks ? 1 : 0][i];

    return count;
}

} // namespace tovalin::test
