#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovalin::gui
{

// JUCE's loop on Linux handles the desktop's events when their connection to
// the X server has something new to read. A request that waits for the
// server's answer (who has the keyboard focus, where the pointer is, the
// state of a window: JUCE's timers and the program's own ask such things)
// reads every event that arrived before the answer too, and keeps those in
// the X library's queue, where the loop never looks: a key, a click or a
// close request then waits until some later event arrives. Seen on a busy
// machine: a key typed just as a dialog closed played only when it was
// released, twelve seconds later; a click on the Options button opened no
// menu for a minute. This watch looks at that queue a hundred times a
// second (a look costs no request) and, when events wait in it, sends the
// window a message of its own that the server hands back at once: its
// arrival makes the loop handle everything queued. Elsewhere than on X, or
// without a display, it does nothing.
class DesktopEventWake : private juce::Timer
{
public:
    explicit DesktopEventWake (juce::Component& windowToWake);
    ~DesktopEventWake() override;

    // One look: when events wait in the queue, sends the message that makes
    // the loop handle them. Whether it sent one.
    bool wakeIfEventsWait();

    // How many events the X library holds read but not yet handled.
    static int eventsWaiting();

private:
    void timerCallback() override;

    juce::Component& window;
    unsigned long wakeAtom = 0;

    JUCE_DECLARE_NON_COPYABLE (DesktopEventWake)
};

} // namespace tovalin::gui
