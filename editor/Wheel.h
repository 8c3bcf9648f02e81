#pragma once

#include "editor/WheelFollower.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace tovalin
{
class TovalinViolinProcessor;

// One of the two small wheels of the keyboard strip: the pitch wheel on
// "pitch_bend", which springs back to the middle when let go, or the mod
// wheel on "mod_wheel", which stays where it is left. Both show the value the
// instrument uses, so incoming MIDI moves them too.
class Wheel : public juce::Component,
              public juce::Timer
{
public:
    Wheel (TovalinViolinProcessor& processor, const juce::String& parameterId, bool isPitch);
    ~Wheel() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Follows the live state 30 times a second.
    void timerCallback() override;

    // The position drawn: 0 to 1 for the mod wheel, -1 to 1 for the pitch wheel.
    float getValue() const noexcept { return value; }

    // The second line under the wheel: the bend in semitones, or what the mod
    // wheel moves.
    juce::String getCaption() const;

private:
    float liveValue() const noexcept;
    float parameterValue() const noexcept;
    int bowControlChoice() const noexcept;

    TovalinViolinProcessor& processor;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    bool isPitch = false;
    float value = 0.0f;
    float dragStartValue = 0.0f;
    bool dragging = false;
    int shownBowControl = -1;

    const std::atomic<float>* bowControlValue = nullptr;
    const std::atomic<float>* bendRangeValue = nullptr;
    float shownBendRange = 0.0f;
    gui::WheelFollower follower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Wheel)
};

} // namespace tovalin
