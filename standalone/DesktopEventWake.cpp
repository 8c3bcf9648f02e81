// The X declarations of JUCE's window system, for this file only: Xlib's
// macros clash with the rest of the program's code.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "standalone/DesktopEventWake.h"

namespace tovalin::gui
{

DesktopEventWake::DesktopEventWake (juce::Component& windowToWake) : window (windowToWake)
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        // A message type of the program's own, which JUCE's handlers pass over.
        wakeAtom = juce::X11Symbols::getInstance()->xInternAtom (display, "_QUILLMERE_VIOLIN_WAKE", False);
    }

    if (wakeAtom != 0)
        startTimer (10);
   #endif
}

DesktopEventWake::~DesktopEventWake()
{
    stopTimer();
}

void DesktopEventWake::timerCallback()
{
    wakeIfEventsWait();
}

int DesktopEventWake::eventsWaiting()
{
   #if JUCE_LINUX || JUCE_BSD
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
    }
   #endif

    return 0;
}

bool DesktopEventWake::wakeIfEventsWait()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* peer = window.getPeer();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (peer == nullptr || display == nullptr || wakeAtom == 0 || eventsWaiting() == 0)
        return false;

    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = (::Window) peer->getNativeHandle();
    wake.xclient.message_type = (Atom) wakeAtom;
    wake.xclient.format = 32;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x11 = juce::X11Symbols::getInstance();

    // Sent with no event mask, the server hands it to the window's creator:
    // this program.
    if (x11->xSendEvent (display, wake.xclient.window, False, NoEventMask, &wake) == 0)
        return false;

    x11->xFlush (display);
    return true;
   #else
    return false;
   #endif
}

} // namespace tovalin::gui
