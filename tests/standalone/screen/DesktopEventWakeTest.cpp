#include <gtest/gtest.h>

// The X declarations of JUCE's window system, after the test framework's:
// Xlib's macros clash with its names.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/screen/ScreenTestSupport.h"
#include "standalone/DesktopEventWake.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <functional>

using tovalin::gui::DesktopEventWake;
using tovalin::test::pumpUntil;

// An event that reached the program while it waited for the X server's
// answer to a request is handled all the same, with nothing else arriving
// after it: a key, a click. Each is sent by another
// client of the display, then the program makes a request that reads it
// into the X library's queue, as JUCE's timers and the program's focus
// watch do; JUCE's loop alone would leave it there.
namespace
{
struct EventCatcher : juce::Component
{
    EventCatcher()
    {
        setSize (240, 120);
        setWantsKeyboardFocus (true);
    }

    bool keyPressed (const juce::KeyPress& key) override
    {
        typed << juce::String::charToString (key.getTextCharacter());
        return true;
    }

    void mouseDown (const juce::MouseEvent&) override { ++clicks; }

    int clicks = 0;
    juce::String typed;
};

// Another client of the same display, as the window manager or a test
// driver is.
class OtherClient
{
public:
    OtherClient() : display (XOpenDisplay (nullptr)) {}
    ~OtherClient()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    Display* get() const noexcept { return display; }

    // Sends the event and waits until the server has passed it on.
    void send (::Window window, XEvent& event, long mask) const
    {
        XSendEvent (display, window, False, mask, &event);
        XSync (display, False);
    }

private:
    Display* display;
};

void sendKey (const OtherClient& other, ::Window window)
{
    XEvent event {};
    // Xlib's KeyPress, which JUCE's headers take away for their own KeyPress.
    event.xkey.type = 2;
    event.xkey.window = window;
    event.xkey.root = DefaultRootWindow (other.get());
    event.xkey.time = CurrentTime;
    event.xkey.same_screen = True;
    event.xkey.keycode = XKeysymToKeycode (other.get(), XK_s);
    other.send (window, event, KeyPressMask);
}

void sendClick (const OtherClient& other, ::Window window)
{
    XEvent event {};
    event.xbutton.type = ButtonPress;
    event.xbutton.window = window;
    event.xbutton.root = DefaultRootWindow (other.get());
    event.xbutton.time = CurrentTime;
    event.xbutton.same_screen = True;
    event.xbutton.button = Button1;
    event.xbutton.x = event.xbutton.y = 40;
    other.send (window, event, ButtonPressMask);
}

// A request that waits for the server's answer, made by the program.
void askTheServer()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    juce::X11Symbols::getInstance()->xSync (display, False);
}
} // namespace

TEST (DesktopEventWake, AnEventReadWhileTheProgramAwaitedAnAnswerIsHandled)
{
    const struct
    {
        const char* what;
        void (*send) (const OtherClient&, ::Window);
        std::function<bool (const EventCatcher&)> handled;
    } cases[] = {
        { "a key", sendKey, [] (const EventCatcher& c) { return c.typed == "s"; } },
        { "a click", sendClick, [] (const EventCatcher& c) { return c.clicks == 1; } },
    };

    const OtherClient other;
    ASSERT_NE (other.get(), nullptr) << "no display";

    for (const auto& c : cases)
    {
        EventCatcher window;
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
        DesktopEventWake wake (window);

        // The window shows and everything its opening brought is handled.
        ASSERT_TRUE (pumpUntil ([&] { return window.isShowing() && window.getPeer() != nullptr; }, 60000)) << c.what;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        window.grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        c.send (other, (::Window) window.getWindowHandle());
        askTheServer();
        ASSERT_GT (DesktopEventWake::eventsWaiting(), 0) << c.what << ": the event waits in the X library's queue";

        EXPECT_TRUE (pumpUntil ([&] { return c.handled (window); }, 60000)) << c.what << " is never handled";

        // With nothing waiting, the watch sends nothing.
        ASSERT_TRUE (pumpUntil ([] { return DesktopEventWake::eventsWaiting() == 0; }, 60000)) << c.what;
        EXPECT_FALSE (wake.wakeIfEventsWait()) << c.what;
    }
}
