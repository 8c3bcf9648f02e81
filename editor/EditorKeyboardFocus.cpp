/*
 * Keeps the keyboard focus on the page. configure walks the page's tree, turns off click-to-focus
 * on every child except text fields and what they contain, and watches each choice box so that
 * children it adds later are walked too. With playing enabled it also listens to mouse presses
 * anywhere on the page and to focus changes across the desktop, and asks for the focus once,
 * asynchronously. The destructor removes each of these registrations.
 */
#include "editor/EditorKeyboardFocus.h"

#include <algorithm>

namespace tovalin::gui
{

EditorKeyboardFocus::EditorKeyboardFocus (juce::Component& pageToFocus) : page (pageToFocus) {}

EditorKeyboardFocus::~EditorKeyboardFocus()
{
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    page.removeMouseListener (this);

    // Boxes deleted since they were registered read as null through their safe pointers and are
    // skipped.
    for (auto& box : watchedBoxes)
        if (box != nullptr)
            box->removeComponentListener (this);
}

void EditorKeyboardFocus::stopClicksTakingFocus (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        // Text fields keep their own focus handling, and so do their parts.
        if (dynamic_cast<juce::TextEditor*> (child) != nullptr)
            continue;

        child->setMouseClickGrabsKeyboardFocus (false);

        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
        {
            // A box met again on a later walk is registered only once, so each change reaches this
            // listener once.
            if (std::find (watchedBoxes.begin(), watchedBoxes.end(), box) == watchedBoxes.end())
            {
                box->addComponentListener (this);
                watchedBoxes.emplace_back (box);
            }
        }

        stopClicksTakingFocus (*child);
    }
}

void EditorKeyboardFocus::componentChildrenChanged (juce::Component& component)
{
    stopClicksTakingFocus (component);
}

void EditorKeyboardFocus::configure (bool enabled)
{
    stopClicksTakingFocus (page);

    if (! enabled)
        return;

    page.setWantsKeyboardFocus (true);
    page.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // The request runs later, from the message loop; the safe pointer drops it if the page is
    // deleted or not showing by then.
    juce::MessageManager::callAsync ([safePage = juce::Component::SafePointer<juce::Component> (&page)]
    {
        if (safePage != nullptr && safePage->isShowing())
            safePage->grabKeyboardFocus();
    });
}

void EditorKeyboardFocus::globalFocusChanged (juce::Component* focusedComponent)
{
    // Only a focus taken by an ancestor of the page, such as its window, is handed on; focus
    // moving anywhere else is left there.
    if (focusedComponent != nullptr && focusedComponent->isParentOf (&page) && page.isShowing())
        page.grabKeyboardFocus();
}

void EditorKeyboardFocus::mouseDown (const juce::MouseEvent& e)
{
    // A click in a text field (or one of its parts) leaves it the focus.
    auto* clicked = e.eventComponent;

    if (clicked == nullptr || dynamic_cast<juce::TextEditor*> (clicked) != nullptr
        || clicked->findParentComponentOfClass<juce::TextEditor>() != nullptr)
        return;

    page.grabKeyboardFocus();
}

} // namespace tovalin::gui
