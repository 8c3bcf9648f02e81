#pragma once

#include <functional>

namespace tovalin::gui
{

// Turns the system's requests to end the program (SIGTERM, SIGINT from
// Ctrl+C in a terminal, SIGHUP when the terminal closes) into a call on the
// message thread, so that they quit the way the close button does and the
// state is saved. The handler itself only writes a byte into a pipe that the
// message loop watches. While one of these lives it replaces the previous
// handlers, which it puts back when it goes. Linux only: elsewhere it does
// nothing.
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequest);
    ~QuitSignals();

private:
    void drain();

    std::function<void()> onQuitRequest;
    int readEnd = -1;

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;
};

} // namespace tovalin::gui
