#include "editor/EditorKeyboardFocus.h"

namespace tovalin::gui
{

EditorKeyboardFocus::EditorKeyboardFocus (juce::Component& pageToFocus) : page (pageToFocus) {}

} // namespace tovalin::gui
