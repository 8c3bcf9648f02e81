#pragma once

#include "editor/EditorTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tovalin::test
{

// Sends a control the mouse events the framework would, at positions in the
// control's own coordinates.
struct Mouse
{
    juce::Component& target;
    juce::Point<float> downAt;

    void down (float x, float y)
    {
        downAt = { x, y };
        target.mouseDown (event (x, y, 1, false));
    }

    void drag (float x, float y) { target.mouseDrag (event (x, y, 1, true)); }
    void up (float x, float y) { target.mouseUp (event (x, y, 1, true)); }

    // The framework's sequence for a double-click: press and release, then
    // the second press and release, which count two clicks; the double-click
    // comes last, after that release (JUCE's Component::internalMouseUp).
    void doubleClick (float x, float y)
    {
        downAt = { x, y };
        target.mouseDown (event (x, y, 1, false));
        target.mouseUp (event (x, y, 1, false));
        target.mouseDown (event (x, y, 2, false));
        target.mouseUp (event (x, y, 2, false));
        target.mouseDoubleClick (event (x, y, 2, false));
    }

    juce::MouseEvent event (float x, float y, int clicks, bool dragged) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys(), 0.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, downAt, now, clicks, dragged);
    }
};

// Counts a component's repaint requests without a display: the component
// hands every repaint to its cached image first.
struct RepaintCounter : juce::CachedComponentImage
{
    static RepaintCounter& attachTo (juce::Component& component)
    {
        auto* counter = new RepaintCounter();
        component.setCachedComponentImage (counter); // the component owns it
        counter->areas.clear();                      // setting it repaints once
        return *counter;
    }

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back ({ 0, 0, 1 << 20, 1 << 20 });
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    int count() const { return (int) areas.size(); }

    std::vector<juce::Rectangle<int>> areas;
};

// Records the change gestures of one parameter and the values set in them.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (juce::RangedAudioParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureLog() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float value) override
    {
        (inGesture ? valuesInGestures : valuesOutside).push_back (parameter.convertFrom0to1 (value));
    }

    void parameterGestureChanged (int, bool starting) override
    {
        inGesture = starting;
        (starting ? begins : ends)++;
    }

    juce::RangedAudioParameter& parameter;
    bool inGesture = false;
    int begins = 0, ends = 0;
    std::vector<float> valuesInGestures, valuesOutside;
};

inline float plainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

inline void setPlainValue (juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

// Whether the instrument holds the note, as the on-screen keyboard reads it.
inline bool isHeld (const TovalinViolinProcessor& processor, int note)
{
    return ((processor.getLiveState().heldNoteBits[note / 64].load() >> (note % 64)) & 1u) != 0;
}

// The MIDI velocity the instrument holds the note with (after the velocity
// curve), or -1 when it does not hold it.
inline int heldVelocity (const TovalinViolinProcessor& processor, int note)
{
    const NoteRing& held = processor.getEngine()->view().notes.ring;
    for (int i = 0; i < held.count; ++i)
        if (held.notes[i].note == note)
            return juce::roundToInt (held.notes[i].velocity * 127.0f);
    return -1;
}

// An open editor whose processor runs audio blocks on request, as a host
// would between the editor's timer ticks.
struct PlayingEditor : OpenEditor
{
    explicit PlayingEditor (std::function<void (TovalinViolinProcessor&)> beforeOpening = {})
        : OpenEditor (std::move (beforeOpening))
    {
        processor->prepareToPlay (48000.0, 256);
    }

    void runBlock (juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, 256);
        processor->processBlock (buffer, midi);
    }

    bool isHeld (int note) const { return test::isHeld (*processor, note); }
    int heldVelocity (int note) const { return test::heldVelocity (*processor, note); }

    template <typename Type>
    Type& find() const
    {
        return *findChild<Type> (page());
    }
};

} // namespace tovalin::test
