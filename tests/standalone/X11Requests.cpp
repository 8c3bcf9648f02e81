/*
 * Test helpers that talk to the X server through Xlib, apart from the program under test, using
 * the display named by DISPLAY. Most functions open their own connection, make one request and
 * close it again. The atom pair is the exception: makeWindowManagerAtoms keeps a connection per
 * DISPLAY value in a static map, reuses an existing entry, and forgetWindowManagerAtoms closes and
 * drops that entry, doing nothing for a display it has no entry for.
 */
#include "X11Requests.h"

// Kept apart from JUCE: Xlib's macros (None, Bool, Status...) clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xatom.h>

#include <cstdlib>
#include <map>
#include <string>

namespace tovalin::test
{

bool requestWindowClose (unsigned long window)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window) window;
    // With False, XInternAtom creates the atom when the server lacks it, so the message can be
    // built even on a bare display.
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    // XSendEvent's nonzero result only says the event was accepted for sending. XSync flushes it
    // to the server before the connection closes, since closing first could lose it.
    const bool sent = XSendEvent (display, (Window) window, False, NoEventMask, &event) != 0;
    XSync (display, False);
    XCloseDisplay (display);
    return sent;
}

namespace
{
// The connection stays open: an X server that loses its last client resets
// and forgets its atoms. One for each display the tests use.
std::map<std::string, Display*>& atomKeepers()
{
    static std::map<std::string, Display*> connections;
    return connections;
}

std::string currentDisplayName()
{
    const char* name = std::getenv ("DISPLAY");
    return name != nullptr ? name : "";
}
} // namespace

void forgetWindowManagerAtoms()
{
    const auto found = atomKeepers().find (currentDisplayName());

    if (found != atomKeepers().end())
    {
        if (found->second != nullptr)
            XCloseDisplay (found->second);

        atomKeepers().erase (found);
    }
}

void makeWindowManagerAtoms()
{
    auto& connections = atomKeepers();
    const auto key = currentDisplayName();

    // The count check stores a failed open as nullptr as well, so a missing display is not retried
    // on every call. The lookup below then finds the entry without inserting.
    if (connections.count (key) == 0)
        connections[key] = XOpenDisplay (nullptr);

    if (Display* display = connections[key])
    {
        XInternAtom (display, "WM_PROTOCOLS", False);
        XInternAtom (display, "WM_DELETE_WINDOW", False);
        XInternAtom (display, "WM_TAKE_FOCUS", False);
        XSync (display, False);
    }
}

std::vector<uint32_t> readScreen (int x, int y, int width, int height)
{
    std::vector<uint32_t> pixels;
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return pixels;

    // An area reaching off the screen cannot be read (and the error would
    // end this process): such an area reads as nothing.
    const auto screenWidth = DisplayWidth (display, DefaultScreen (display));
    const auto screenHeight = DisplayHeight (display, DefaultScreen (display));

    // For example, on a 1920-wide screen, x = 1900 with width 40 ends at 1940, which is beyond
    // 1920, so nothing is read.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > screenWidth || y + height > screenHeight)
    {
        XCloseDisplay (display);
        return pixels;
    }

    if (XImage* image = XGetImage (display, DefaultRootWindow (display), x, y, (unsigned) width, (unsigned) height,
                                   AllPlanes, ZPixmap))
    {
        pixels.reserve ((size_t) width * (size_t) height);

        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back ((uint32_t) XGetPixel (image, column, row) & 0xffffffu);

        XDestroyImage (image);
    }

    XCloseDisplay (display);
    return pixels;
}

bool windowManagerRuns()
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    // With True, no atom is created: a display where nothing ever made it yields 0 and reads as no
    // window manager.
    const Atom check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;

    if (check != 0)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                &count, &remaining, &data) == Success)
        {
            // The property holds one window only when a manager has set it.
            found = type == XA_WINDOW && count == 1;
            XFree (data);
        }
    }

    XCloseDisplay (display);
    return found;
}

unsigned long inputFocus()
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return 0;

    Window focus = 0;
    int revert = 0;
    // The revert mode is read but not returned.
    XGetInputFocus (display, &focus, &revert);
    XCloseDisplay (display);
    return (unsigned long) focus;
}

} // namespace tovalin::test
