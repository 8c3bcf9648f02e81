#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovalin::gui
{

// Keeps the keyboard focus on the page while the computer keyboard plays.
class EditorKeyboardFocus : public juce::MouseListener
{
public:
    explicit EditorKeyboardFocus (juce::Component& page);

private:
    juce::Component& page;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorKeyboardFocus)
};

} // namespace tovalin::gui
