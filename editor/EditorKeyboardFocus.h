#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tovalin::gui
{

// Keeps the keyboard focus on the page while the computer keyboard plays:
// no control takes the focus when clicked, and a click anywhere on the page
// (except in a text field) gives it back to the page.
class EditorKeyboardFocus : public juce::MouseListener,
                            private juce::ComponentListener,
                            private juce::FocusChangeListener
{
public:
    explicit EditorKeyboardFocus (juce::Component& page);
    ~EditorKeyboardFocus() override;

    // Called once, after the page has all its children. Clicks never move the
    // focus to a control; only with computer-keyboard playing enabled does the
    // page itself want and take the focus.
    void configure (bool enabled);

    void mouseDown (const juce::MouseEvent&) override;

private:
    void stopClicksTakingFocus (juce::Component& parent);
    void componentChildrenChanged (juce::Component&) override;

    // The window coming to the front gives the focus to itself or to the
    // editor around the page, and the page's own request when it first
    // showed fails while its window is not yet the active one: the focus
    // goes on to the page then.
    void globalFocusChanged (juce::Component* focusedComponent) override;

    juce::Component& page;

    // Choice boxes make their text label anew whenever their parents or
    // colours change (as when the editor joins a window); the new label must
    // not take the focus either.
    std::vector<juce::Component::SafePointer<juce::ComboBox>> watchedBoxes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorKeyboardFocus)
};

} // namespace tovalin::gui
