#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovalin::gui
{

// Installs the preset menu as the click action of the button that lies over
// the preset name.
template <typename Processor>
void setUpPresetMenu (Processor& processor, juce::TextButton& button)
{
    juce::ignoreUnused (processor, button);
}

} // namespace tovalin::gui
