#include "X11Requests.h"

// Kept apart from JUCE: Xlib's macros (None, Bool, Status...) clash with it.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    const bool sent = XSendEvent (display, (Window) window, False, NoEventMask, &event) != 0;
    XSync (display, False);
    XCloseDisplay (display);
    return sent;
}

void makeWindowManagerAtoms()
{
    // The connection stays open: an X server that loses its last client
    // resets and forgets its atoms.
    static Display* const display = XOpenDisplay (nullptr);

    if (display != nullptr)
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

} // namespace tovalin::test
