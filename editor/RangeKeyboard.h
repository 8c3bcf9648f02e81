#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

namespace tovalin
{
class TovalinViolinProcessor;

// The on-screen keyboard of the keyboard strip, playing into the page's
// keyboard state.
class RangeKeyboard : public juce::MidiKeyboardComponent
{
public:
    RangeKeyboard (TovalinViolinProcessor& processor, juce::MidiKeyboardState& state);

private:
    TovalinViolinProcessor& processor;
    juce::MidiKeyboardState& state;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RangeKeyboard)
};

} // namespace tovalin
