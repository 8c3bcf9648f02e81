#include "support/AudioThreadWatch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

#if ! QUILLMERE_NO_AUDIO_THREAD_WATCH && defined(__x86_64__)
  #define QUILLMERE_KERNEL_WATCH 1
  #include <linux/audit.h>
  #include <linux/filter.h>
  #include <linux/seccomp.h>
  #include <sys/prctl.h>
  #include <sys/syscall.h>
  #include <ucontext.h>
#else
  #define QUILLMERE_KERNEL_WATCH 0
#endif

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

#if QUILLMERE_KERNEL_WATCH
//==============================================================================
// The kernel's watch. A kernel-watched thread runs under a seccomp filter that
// lets a system call through only when it comes from one instruction: the
// `syscall` of the forwarding function below. Every other call is stopped
// before it runs and raises SIGSYS on the thread; the handler counts it (in a
// watched scope) and makes the same call through the forwarding function,
// whose result the interrupted code then finds in its register as if the
// kernel had answered directly.

// Makes system call `number` with up to six arguments, in the registers the
// kernel expects. The filter knows it by the address just after its
// `syscall`, which is where the kernel reports a call to come from.
extern "C" long quillmere_watch_forward_system_call (long number, long, long, long, long, long, long);
extern "C" const char quillmere_watch_forward_system_call_return[];

asm (R"(
    .pushsection .text
    .globl quillmere_watch_forward_system_call
    .globl quillmere_watch_forward_system_call_return
    .type quillmere_watch_forward_system_call, @function
quillmere_watch_forward_system_call:
    .cfi_startproc
    movq %rdi, %rax
    movq %rsi, %rdi
    movq %rdx, %rsi
    movq %rcx, %rdx
    movq %r8, %r10
    movq %r9, %r8
    movq 8(%rsp), %r9
    syscall
quillmere_watch_forward_system_call_return:
    ret
    .cfi_endproc
    .size quillmere_watch_forward_system_call, .-quillmere_watch_forward_system_call
    .popsection
)");

namespace
{
constexpr int highestCountedNumber = 511;
std::atomic<long> kernelCallsByNumber[highestCountedNumber + 2] {}; // the last: numbers beyond

// Set while the handler counts: a call that the counting itself makes (the
// stack walk's lock, say) is forwarded and not counted.
thread_local bool countingKernelCall = false;

// Whether the thread believes it has SIGSYS blocked. The mask it really runs
// with never blocks SIGSYS: a trapped call with SIGSYS blocked would end the
// program.
thread_local bool signalSysHeld = false;

constexpr std::uint64_t signalBit (int signal) noexcept { return std::uint64_t { 1 } << (signal - 1); }

// rt_sigprocmask cannot be forwarded: the handler's return restores the mask
// saved when the signal came, so the change is made to that saved mask.
long changeSignalMask (ucontext_t& context, long how, const void* set, void* previous, long setSize) noexcept
{
    if (setSize != sizeof (std::uint64_t))
        return -EINVAL;

    std::uint64_t saved = 0;
    std::memcpy (&saved, &context.uc_sigmask, sizeof saved);
    const std::uint64_t current = saved | (signalSysHeld ? signalBit (SIGSYS) : 0);
    std::uint64_t next = current;

    if (set != nullptr)
    {
        std::uint64_t given = 0;
        std::memcpy (&given, set, sizeof given);

        switch (how)
        {
            case SIG_BLOCK: next = current | given; break;
            case SIG_UNBLOCK: next = current & ~given; break;
            case SIG_SETMASK: next = given; break;
            default: return -EINVAL;
        }
    }

    if (previous != nullptr)
        std::memcpy (previous, &current, sizeof current);

    next &= ~(signalBit (SIGKILL) | signalBit (SIGSTOP));
    signalSysHeld = (next & signalBit (SIGSYS)) != 0;
    next &= ~signalBit (SIGSYS);
    std::memcpy (&context.uc_sigmask, &next, sizeof next);
    return 0;
}

void onTrappedSystemCall (int, siginfo_t* info, void* contextPointer)
{
    const int savedErrno = errno;
    auto& context = *static_cast<ucontext_t*> (contextPointer);
    auto& registers = context.uc_mcontext.gregs;
    const long number = info->si_syscall;

    if (! countingKernelCall)
    {
        countingKernelCall = true;

        if (watching && ! attributing)
        {
            const long bucket = number >= 0 && number <= highestCountedNumber ? number : highestCountedNumber + 1;
            kernelCallsByNumber[bucket].fetch_add (1, std::memory_order_relaxed);
            count (Watch::Event::kernelCall);
        }

        countingKernelCall = false;
    }

    long result = -ENOSYS; // a call of another architecture's numbering

    if (info->si_arch == AUDIT_ARCH_X86_64)
    {
        if (number == __NR_rt_sigprocmask)
            result = changeSignalMask (context, registers[REG_RDI], reinterpret_cast<const void*> (registers[REG_RSI]),
                                       reinterpret_cast<void*> (registers[REG_RDX]), registers[REG_R10]);
        else
            result = quillmere_watch_forward_system_call (number, registers[REG_RDI], registers[REG_RSI],
                                                          registers[REG_RDX], registers[REG_R10], registers[REG_R8],
                                                          registers[REG_R9]);
    }

    registers[REG_RAX] = result;
    errno = savedErrno;
}

bool installSystemCallFilter() noexcept
{
    const auto forwarder = reinterpret_cast<std::uintptr_t> (quillmere_watch_forward_system_call_return);
    const auto low = static_cast<std::uint32_t> (forwarder);
    const auto high = static_cast<std::uint32_t> (forwarder >> 32);
    constexpr std::uint32_t ipLow = offsetof (seccomp_data, instruction_pointer);

    // Let through: the forwarder's calls; the return from a signal handler,
    // which must run where it was made; and new threads and processes, whose
    // new stack the forwarder cannot return on. Stop everything else.
    sock_filter program[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, arch)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 10),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 9, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 8, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 7, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 6, 0),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 5, 0),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, ipLow + 4),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, high, 0, 2),
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, ipLow),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, low, 1, 0),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };

    const sock_fprog filter { static_cast<unsigned short> (sizeof program / sizeof program[0]), program };

    // Without the right to gain privileges the filter needs no capability.
    if (prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;

    // The filter applies to the calling thread only (no TSYNC). Keep the
    // processor's speculation settings as they were.
    if (syscall (__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_SPEC_ALLOW, &filter) == 0)
        return true;

    return syscall (__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

const char* systemCallName (long number) noexcept
{
    switch (number)
    {
        case __NR_read: return "read";
        case __NR_write: return "write";
        case __NR_open: return "open";
        case __NR_close: return "close";
        case __NR_stat: return "stat";
        case __NR_fstat: return "fstat";
        case __NR_lstat: return "lstat";
        case __NR_poll: return "poll";
        case __NR_lseek: return "lseek";
        case __NR_mmap: return "mmap";
        case __NR_mprotect: return "mprotect";
        case __NR_munmap: return "munmap";
        case __NR_brk: return "brk";
        case __NR_rt_sigaction: return "rt_sigaction";
        case __NR_rt_sigprocmask: return "rt_sigprocmask";
        case __NR_ioctl: return "ioctl";
        case __NR_pread64: return "pread64";
        case __NR_pwrite64: return "pwrite64";
        case __NR_readv: return "readv";
        case __NR_writev: return "writev";
        case __NR_access: return "access";
        case __NR_select: return "select";
        case __NR_sched_yield: return "sched_yield";
        case __NR_mremap: return "mremap";
        case __NR_madvise: return "madvise";
        case __NR_nanosleep: return "nanosleep";
        case __NR_getpid: return "getpid";
        case __NR_sendto: return "sendto";
        case __NR_recvfrom: return "recvfrom";
        case __NR_sendmsg: return "sendmsg";
        case __NR_recvmsg: return "recvmsg";
        case __NR_gettimeofday: return "gettimeofday";
        case __NR_time: return "time";
        case __NR_gettid: return "gettid";
        case __NR_futex: return "futex";
        case __NR_clock_gettime: return "clock_gettime";
        case __NR_clock_nanosleep: return "clock_nanosleep";
        case __NR_epoll_wait: return "epoll_wait";
        case __NR_openat: return "openat";
        case __NR_newfstatat: return "newfstatat";
        case __NR_pselect6: return "pselect6";
        case __NR_ppoll: return "ppoll";
        case __NR_getrandom: return "getrandom";
        case __NR_statx: return "statx";
        default: return nullptr;
    }
}
} // namespace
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

bool AudioThreadWatch::kernelWatchBuilt() noexcept
{
    return QUILLMERE_KERNEL_WATCH != 0;
}

bool AudioThreadWatch::watchKernelCallsOfThisThread()
{
#if QUILLMERE_KERNEL_WATCH
    // The handler is the program's; only threads under the filter receive
    // its signal. Calls made by the handler itself that trap again (a lock
    // in the stack walk under contention) are forwarded by a nested run of
    // the handler, so SIGSYS is not held back while it runs.
    struct sigaction action {};
    action.sa_sigaction = onTrappedSystemCall;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset (&action.sa_mask);

    if (sigaction (SIGSYS, &action, nullptr) != 0)
        return false;

    // SIGSYS has to reach the handler: a blocked one would end the program.
    sigset_t signalSys;
    sigemptyset (&signalSys);
    sigaddset (&signalSys, SIGSYS);
    pthread_sigmask (SIG_UNBLOCK, &signalSys, nullptr);

    return installSystemCallFilter();
#else
    return false;
#endif
}

std::string AudioThreadWatch::describeKernelCalls()
{
    std::string text;
#if QUILLMERE_KERNEL_WATCH
    for (long number = 0; number <= highestCountedNumber + 1; ++number)
    {
        const long calls = kernelCallsByNumber[number].load();

        if (calls == 0)
            continue;

        if (! text.empty())
            text += ", ";

        if (number > highestCountedNumber)
            text += "beyond " + std::to_string (highestCountedNumber);
        else if (const char* name = systemCallName (number))
            text += name;
        else
            text += "system call " + std::to_string (number);

        text += " x" + std::to_string (calls);
    }
#endif
    return text.empty() ? "none" : text;
}

AudioThreadWatch::Counts AudioThreadWatch::totals()
{
    return { eventCount[0].load(), eventCount[1].load(), eventCount[2].load(), eventCount[3].load() };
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

#if QUILLMERE_KERNEL_WATCH
    for (auto& calls : kernelCallsByNumber)
        calls = 0;
#endif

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

    return { categoryEvents[category][0].load(), categoryEvents[category][1].load(), categoryEvents[category][2].load(),
             categoryEvents[category][3].load() };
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
