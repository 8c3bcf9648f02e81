#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tovalin
{
struct ComputerKeyboard;

namespace gui
{

// Releases the notes held from the editor when its window moves or the
// program stops being the foreground process: the key and mouse releases
// that would end those notes then go to another window and never arrive.
// Checks ten times a second; releases once more when it goes.
class HeldNotesGuard : public juce::Timer
{
public:
    // Where the window is and whether the program is in the foreground; tests
    // put probes in their place.
    struct Probes
    {
        std::function<juce::Point<int> (const juce::Component&)> screenPosition;
        std::function<bool()> isForeground;
    };

    HeldNotesGuard (juce::Component& page, juce::MidiKeyboardState& state, ComputerKeyboard& keys, Probes probes = {});
    ~HeldNotesGuard() override;

    void timerCallback() override;

private:
    juce::Component& page;
    juce::MidiKeyboardState* state = nullptr;
    ComputerKeyboard* keys = nullptr;
    Probes probes;
    juce::Point<int> lastScreenPosition;
    bool wasShowing = false;
    bool wasForeground = false;

    void releaseEverything();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeldNotesGuard)
};

} // namespace gui
} // namespace tovalin
