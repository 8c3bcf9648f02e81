// The X declarations of JUCE's window system, for this file only: Xlib's
// macros clash with the rest of the program's code.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "standalone/DesktopFocus.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovalin::gui
{

bool keyboardFocusIsUnowned()
{
   #if JUCE_LINUX || JUCE_BSD
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return false;

    auto* x11 = juce::X11Symbols::getInstance();
    ::Window focus = 0;
    int revertTo = 0;

    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        x11->xGetInputFocus (display, &focus, &revertTo);
    }

    return focus == None || focus == PointerRoot || focus == x11->xDefaultRootWindow (display);
   #else
    return false;
   #endif
}

} // namespace tovalin::gui
