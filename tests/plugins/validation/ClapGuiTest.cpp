#include "ClapHost.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if QUILLMERE_WITH_X11
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#endif

using namespace tovalin::test;
using clapHosted::ClapTest;
using clapHosted::Instance;

using ClapGui = ClapTest;

#if QUILLMERE_WITH_X11
namespace
{
// Xlib's default handler ends the program at the first X error. Desktop hosts
// install their own, and so does this one: a bare X server without a window
// manager lacks atoms that the editor's windowing asks about.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace
#endif

// The editor through the CLAP GUI extension, as a Linux host shows it: embedded
// in a window of the host's, opened, resized where it allows that, hidden and
// destroyed, twice over. It runs wherever the plug-in offers a GUI and an X
// display exists; ctest also runs it under its own Xvfb server.
TEST_F (ClapGui, OpensInAHostWindowAndClosesTwice)
{
    auto instance = Instance::create();
    ASSERT_NE (instance, nullptr);

    const auto* gui = instance->extension<clap_plugin_gui> (CLAP_EXT_GUI);

    if (gui == nullptr)
        GTEST_SKIP() << "the plug-in offers no GUI extension: the instrument has no editor";

#if ! QUILLMERE_WITH_X11
    GTEST_SKIP() << "this test program was built without X11";
#else
    const char* displayName = std::getenv ("DISPLAY");

    if (displayName == nullptr || *displayName == '\0')
        GTEST_SKIP() << "no X display (validation.ClapGui.UnderXvfb runs this test under Xvfb)";

    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        GTEST_SKIP() << "the X display " << displayName << " cannot be opened";

    const auto previousHandler = XSetErrorHandler (ignoreXError);
    const auto& plugin = instance->plugin();
    EXPECT_TRUE (gui->is_api_supported (&plugin, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE (gui->is_api_supported (&plugin, CLAP_WINDOW_API_X11, true)) << "floating windows are not offered";

    for (int opening = 1; opening <= 2; ++opening)
    {
        SCOPED_TRACE ("opening " + std::to_string (opening));

        ASSERT_TRUE (gui->create (&plugin, CLAP_WINDOW_API_X11, false));
        gui->set_scale (&plugin, 1.0);

        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE (gui->get_size (&plugin, &width, &height));
        EXPECT_GT (width, 0u);
        EXPECT_GT (height, 0u);

        const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, width, height, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        clap_window window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        ASSERT_TRUE (gui->set_parent (&plugin, &window));
        EXPECT_TRUE (gui->show (&plugin));
        instance->runMainLoop (300);

        // The editor's own window now lives inside the host's.
        Window root = 0, parentOfParent = 0;
        Window* children = nullptr;
        unsigned int childCount = 0;
        XSync (display, False);
        ASSERT_TRUE (XQueryTree (display, parent, &root, &parentOfParent, &children, &childCount));
        EXPECT_GE (childCount, 1u) << "the editor is not embedded in the host's window";
        if (children != nullptr)
            XFree (children);

        // And it has painted there: the host's window was black.
        if (auto* image = XGetImage (display, parent, 0, 0, width, height, AllPlanes, ZPixmap))
        {
            long painted = 0;
            for (unsigned int y = 0; y < height; y += 4)
                for (unsigned int x = 0; x < width; x += 4)
                    painted += XGetPixel (image, static_cast<int> (x), static_cast<int> (y)) != 0 ? 1 : 0;
            XDestroyImage (image);
            EXPECT_GT (painted, 0) << "nothing was painted in the host's window";
        }
        else
        {
            ADD_FAILURE() << "the host's window cannot be read back";
        }

        if (gui->can_resize (&plugin))
        {
            std::uint32_t newWidth = width * 5 / 4, newHeight = height * 5 / 4;
            EXPECT_TRUE (gui->adjust_size (&plugin, &newWidth, &newHeight));
            XResizeWindow (display, parent, newWidth, newHeight);
            EXPECT_TRUE (gui->set_size (&plugin, newWidth, newHeight));
            instance->runMainLoop (100);

            // An editor that keeps its aspect ratio may round by a pixel.
            std::uint32_t shownWidth = 0, shownHeight = 0;
            ASSERT_TRUE (gui->get_size (&plugin, &shownWidth, &shownHeight));
            EXPECT_NEAR (shownWidth, newWidth, 2.0);
            EXPECT_NEAR (shownHeight, newHeight, 2.0);
            EXPECT_GT (shownWidth, width);
        }

        gui->hide (&plugin);
        gui->destroy (&plugin);
        instance->runMainLoop (50);

        XDestroyWindow (display, parent);
        XSync (display, False);
    }

    XCloseDisplay (display);
    XSetErrorHandler (previousHandler);
#endif
}
