#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace tovalin
{
struct ComputerKeyboard;

namespace gui
{

// Releases the notes held from the editor when its window moves or the
// program loses the foreground.
class HeldNotesGuard : public juce::Timer
{
public:
    HeldNotesGuard (juce::Component& page, juce::MidiKeyboardState& state, ComputerKeyboard& keys);

private:
    void timerCallback() override {}

    juce::Component& page;
    juce::MidiKeyboardState* state = nullptr;
    ComputerKeyboard* keys = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeldNotesGuard)
};

} // namespace gui
} // namespace tovalin
