#pragma once

#include "editor/TimedCallback.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <cstdint>

namespace tovalin
{
class TovalinViolinProcessor;

// The on-screen keyboard of the keyboard strip, playing into the page's
// keyboard state. Every note of that state, whether played here with the
// mouse or from the computer keyboard, goes to the processor's note queue.
// Over JUCE's keys it marks the articulation key switches, the notes outside
// the violin's range, the open strings and the notes the instrument holds,
// from any source.
class RangeKeyboard : public juce::MidiKeyboardComponent
{
public:
    RangeKeyboard (TovalinViolinProcessor& processor, juce::MidiKeyboardState& state);
    ~RangeKeyboard() override;

    void drawWhiteNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

    // Repaints when the instrument's note events have moved on since the last
    // call; run 30 times a second.
    void pollNoteEvents();

private:
    // Forwards the keyboard state's notes to the processor.
    struct Player : juce::MidiKeyboardState::Listener
    {
        explicit Player (RangeKeyboard& keyboard) : owner (keyboard) {}

        void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
        void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

        RangeKeyboard& owner;
    };

    void drawKeyOverlay (int midiNoteNumber, juce::Graphics&, juce::Rectangle<float> area, bool isBlack);

    TovalinViolinProcessor& processor;
    juce::MidiKeyboardState& state;
    int32_t lastNoteEventCount = 0;
    Player player { *this };
    gui::TimedCallback poll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RangeKeyboard)
};

} // namespace tovalin
