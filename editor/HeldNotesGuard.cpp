#include "editor/HeldNotesGuard.h"

#include "editor/ComputerKeyboard.h"

namespace tovalin::gui
{

HeldNotesGuard::HeldNotesGuard (juce::Component& pageToWatch, juce::MidiKeyboardState& keyboardState,
                                ComputerKeyboard& computerKeys)
    : page (pageToWatch), state (&keyboardState), keys (&computerKeys)
{
}

} // namespace tovalin::gui
