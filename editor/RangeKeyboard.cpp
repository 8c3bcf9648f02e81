#include "editor/RangeKeyboard.h"

#include "processor/TovalinViolinProcessor.h"

namespace tovalin
{

RangeKeyboard::RangeKeyboard (TovalinViolinProcessor& p, juce::MidiKeyboardState& keyboardState)
    : juce::MidiKeyboardComponent (keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard),
      processor (p),
      state (keyboardState)
{
}

} // namespace tovalin
