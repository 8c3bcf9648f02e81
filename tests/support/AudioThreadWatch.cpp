#include "support/AudioThreadWatch.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <pthread.h>

// glibc's own allocator entry points, used to forward the interposed calls.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

namespace
{
thread_local bool watching = false;
std::atomic<long> allocationCount { 0 };
std::atomic<long> lockCount { 0 };

void countAllocation() noexcept
{
    if (watching)
        allocationCount.fetch_add (1, std::memory_order_relaxed);
}

void countLock() noexcept
{
    if (watching)
        lockCount.fetch_add (1, std::memory_order_relaxed);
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
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size)
{
    countAllocation();
    return __libc_realloc (pointer, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    countAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12; // ENOMEM
}

void free (void* pointer)
{
    if (pointer != nullptr)
        countAllocation();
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

void AudioThreadWatch::resetTotals()
{
    allocationCount = 0;
    lockCount = 0;
}

} // namespace tovalin::test
