#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

// A picture of one window as the X server shows it.
inline juce::Image grabWindow (juce::Component& window, const juce::File& file)
{
    const auto id = juce::String::toHexString ((juce::pointer_sized_int) window.getWindowHandle());
    juce::ChildProcess grab;

    if (! grab.start (juce::StringArray { "import", "-window", "0x" + id, file.getFullPathName() }, 0))
        return {};

    grab.waitForProcessToFinish (20000);
    return juce::ImageFileFormat::loadFrom (file);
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
