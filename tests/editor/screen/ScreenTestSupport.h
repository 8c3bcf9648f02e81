#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <typeinfo>

namespace tovalin::test
{

// Where the screenshots go: the test's output folder.
inline juce::File screenshotFolder()
{
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("editor-screenshots");
    folder.createDirectory();
    return folder;
}

// Runs the message loop until the condition holds or the time is up (then
// false): a test waits for the state its next step needs, however long the
// program and the X server take on a loaded machine. The limit only ends a
// wait for what never comes: on a busy machine one picture of a large window
// takes seconds, so it is a minute.
inline bool pumpUntil (const std::function<bool()>& condition, int milliseconds = 60000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return true;
}

// Whether anything but black shows: a window that has not painted yet is black.
inline bool isPainted (const juce::Image& image)
{
    if (! image.isValid())
        return false;

    for (int y = 0; y < image.getHeight(); y += 8)
        for (int x = 0; x < image.getWidth(); x += 8)
            if (image.getPixelAt (x, y).getARGB() != 0xff000000)
                return true;

    return false;
}

// A picture of one window as the X server shows it, once it has painted.
inline juce::Image grabWindow (juce::Component& window, const juce::File& file)
{
    const auto id = juce::String::toHexString ((juce::pointer_sized_int) window.getWindowHandle());
    juce::Image image;

    pumpUntil ([&]
    {
        juce::ChildProcess grab;

        if (! grab.start (juce::StringArray { "import", "-window", "0x" + id, file.getFullPathName() }, 0))
            return true;

        grab.waitForProcessToFinish (20000);
        image = juce::ImageFileFormat::loadFrom (file);
        return isPainted (image);
    });

    return image;
}

// Shows a component as a window of its own at the top left of the screen.
inline void showOnScreen (juce::Component& window)
{
    window.setOpaque (true);
    window.addToDesktop (0);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    window.toFront (false);
}

inline juce::Colour pixelAt (const juce::Image& image, float logicalX, float logicalY, float scale)
{
    return image.getPixelAt ((int) (logicalX * scale), (int) (logicalY * scale));
}

// The open popup menu's window, or null.
inline juce::Component* openMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i))
            if (c->isVisible() && juce::String (typeid (*c).name()).contains ("MenuWindow"))
                return c;

    return nullptr;
}

} // namespace tovalin::test
