/*
 * Shows JUCE's keyboard and plays it into the processor: a Player listening to the shared keyboard
 * state forwards every note on and off. A 30 Hz poll watches the instrument's note-event counter
 * and repaints when it moves. JUCE draws each key first, then drawKeyOverlay tints it from the
 * note number and the live held-note bits.
 */
#include "editor/RangeKeyboard.h"

#include "processor/TovalinViolinProcessor.h"

namespace tovalin
{
namespace
{
bool isHeld (const LiveState& live, int note)
{
    if (note < 0 || note > 127)
        return false;

    // The word is note / 64 and the bit is note % 64: note 69 reads bit 5 of word 1.
    return (live.heldNoteBits[note / 64].load() >> (note % 64) & 1u) != 0;
}

bool isOpenString (int note)
{
    return note == 55 || note == 62 || note == 69 || note == 76; // G3, D4, A4, E5
}
} // namespace

RangeKeyboard::RangeKeyboard (TovalinViolinProcessor& p, juce::MidiKeyboardState& keyboardState)
    : juce::MidiKeyboardComponent (keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard),
      processor (p),
      state (keyboardState),
      poll ([this] { pollNoteEvents(); })
{
    // A click near the top of a key plays softly, near its foot at 0.7.
    setVelocity (0.7f, true);
    // The lowest key shown is 24, so the articulation switches at 24 to 26 sit at the left edge.
    setAvailableRange (24, 100);
    // Labels middle C (note 60) as C4.
    setOctaveForMiddleC (4);

    // Sounding notes are shown by the overlay, from what the instrument holds.
    setColour (keyDownOverlayColourId, juce::Colour (0x00000000));
    setColour (mouseOverKeyOverlayColourId, juce::Colour (0x40d8a660));

    // The page plays the computer keyboard itself, in the standalone program only.
    setWantsKeyboardFocus (false);
    // Drops JUCE's default computer-key mapping, so typing plays nothing through this component.
    clearKeyMappings();

    state.addListener (&player);
    poll.startTimerHz (30);
}

RangeKeyboard::~RangeKeyboard()
{
    // The state is only referenced, so the Player must leave its listeners before it is destroyed.
    state.removeListener (&player);
    poll.stopTimer();
}

void RangeKeyboard::Player::handleNoteOn (juce::MidiKeyboardState*, int, int midiNoteNumber, float velocity)
{
    owner.processor.pushKeyboardNote (midiNoteNumber, velocity);
}

void RangeKeyboard::Player::handleNoteOff (juce::MidiKeyboardState*, int, int midiNoteNumber, float)
{
    // Releases are passed on as velocity 0.
    owner.processor.pushKeyboardNote (midiNoteNumber, 0.0f);
}

void RangeKeyboard::pollNoteEvents()
{
    const int32_t count = processor.getLiveState().noteEventCounter.load();

    // Only inequality is tested, so a wrapped counter still triggers a repaint; the first poll
    // repaints whenever the counter is not 0.
    if (count != lastNoteEventCount)
    {
        lastNoteEventCount = count;
        repaint();
    }
}

//==============================================================================
void RangeKeyboard::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                   juce::Colour lineColour, juce::Colour textColour)
{
    juce::MidiKeyboardComponent::drawWhiteNote (note, g, area, isDown, isOver, lineColour, textColour);
    drawKeyOverlay (note, g, area, false);
}

void RangeKeyboard::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                                   juce::Colour noteFillColour)
{
    juce::MidiKeyboardComponent::drawBlackNote (note, g, area, isDown, isOver, noteFillColour);
    drawKeyOverlay (note, g, area, true);
}

void RangeKeyboard::drawKeyOverlay (int note, juce::Graphics& g, juce::Rectangle<float> r, bool isBlack)
{
    if (note >= 24 && note <= 26)
    {
        // The articulation key switches.
        g.setColour (juce::Colour (0x4cd8a660));
        g.fillRect (r);
    }
    else if (note < 55 || note > 104)
    {
        // Below the open G or above the violin's top.
        g.setColour (juce::Colour (isBlack ? 0x993a3632 : 0xb817110d));
        g.fillRect (r);
    }

    // Drawn after the range tints, so the held colour lies over them.
    if (isHeld (processor.getLiveState(), note))
    {
        g.setColour (juce::Colour (0xcc8e2a35));
        g.fillRect (r);
    }

    if (! isBlack && isOpenString (note))
    {
        g.setColour (juce::Colour (0xffd8a660));
        // A 7-pixel dot centred 16 pixels above the key's foot.
        g.fillEllipse (r.getCentreX() - 3.5f, r.getBottom() - 16.0f - 3.5f, 7.0f, 7.0f);
    }
}

} // namespace tovalin
