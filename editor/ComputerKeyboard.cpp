#include "editor/ComputerKeyboard.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovalin
{

void ComputerKeyboard::releaseAll()
{
    for (int i = 0; i < numKeys; ++i)
    {
        if (heldNotes[i] >= 0 && state != nullptr)
            state->noteOff (1, heldNotes[i], 0.0f);

        heldNotes[i] = -1;
        keyDown[i] = juce::KeyPress::isKeyCurrentlyDown (keys[i]);
    }
}

} // namespace tovalin
