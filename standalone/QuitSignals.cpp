/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call on the message thread on Linux and BSD. The handler
 * writes one byte to a non-blocking pipe, JUCE's event loop watches the read end, and drain
 * empties it and runs the callback once per wake. The destructor puts back the earlier handlers
 * before closing the pipe; elsewhere nothing happens.
 */
#include "standalone/QuitSignals.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
 #include <atomic>
 #include <cerrno>
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace tovalin::gui
{

#if JUCE_LINUX || JUCE_BSD
namespace
{
constexpr int quitSignals[] = { SIGTERM, SIGINT, SIGHUP };
constexpr int numQuitSignals = (int) (sizeof (quitSignals) / sizeof (quitSignals[0]));

std::atomic<int> signalWriteEnd { -1 };
struct sigaction previousActions[numQuitSignals];

extern "C" void writeQuitRequest (int)
{
    // Only what is safe in a signal handler: a write that never blocks.
    const int savedErrno = errno;
    const int fd = signalWriteEnd.load();

    if (fd >= 0)
    {
        const char byte = 1;
        // A full pipe drops the byte, but the bytes already waiting still request the quit.
        [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
    }

    // Restored so the interrupted code sees its own errno.
    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> callback) : onQuitRequest (std::move (callback))
{
    int fds[2];

    // On failure readEnd stays negative, no handler is installed and the destructor does nothing.
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = fds[0];
    signalWriteEnd.store (fds[1]);

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { drain(); });

    struct sigaction action {};
    action.sa_handler = writeQuitRequest;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (int i = 0; i < numQuitSignals; ++i)
        ::sigaction (quitSignals[i], &action, &previousActions[i]);
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;

    for (int i = 0; i < numQuitSignals; ++i)
        ::sigaction (quitSignals[i], &previousActions[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (signalWriteEnd.exchange (-1));
    ::close (readEnd);
}

void QuitSignals::drain()
{
    char bytes[64];
    bool requested = false;

    // Reads until the non-blocking pipe is empty, so several signals give one callback.
    while (::read (readEnd, bytes, sizeof (bytes)) > 0)
        requested = true;

    if (requested && onQuitRequest)
        onQuitRequest();
}

#else

QuitSignals::QuitSignals (std::function<void()> callback) : onQuitRequest (std::move (callback)) {}
QuitSignals::~QuitSignals() = default;
void QuitSignals::drain() {}

#endif

} // namespace tovalin::gui
