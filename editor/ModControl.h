#pragma once

#include "editor/WheelFollower.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace tovalin
{
class TovalinViolinProcessor;

// The large mod-wheel control of the main page, drawn as an upright bow whose
// hair lights up to the wheel's position, with a fading trail of the recent
// positions, a scale naming what the wheel does, and the PRESS / VIBRATO
// switch at its foot that chooses what the mod wheel does ("bow_control").
class ModControl : public juce::Component,
                   public juce::TooltipClient,
                   public juce::Timer
{
public:
    static constexpr int historySize = 48;

    explicit ModControl (TovalinViolinProcessor& processor);
    ~ModControl() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    juce::String getTooltip() override;

    // Follows the live state and the trail 30 times a second.
    void timerCallback() override;

    float getValue() const noexcept { return value; }

private:
    bool isInSwitch (juce::Point<int> position) const noexcept;
    float liveValue() const noexcept;
    float parameterValue() const noexcept;
    void setBowControl (int choice);

    TovalinViolinProcessor* processor = nullptr;
    juce::RangedAudioParameter* wheelParameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;
    float value = 0.0f;
    float dragStartValue = 0.0f;
    bool dragging = false;
    int shownBowControl = -1; // the "bow_control" choice shown, -1 until known
    int lastOtherMode = 0;    // the last choice seen that is neither Mod Wheel nor Mod Wheel Pressure
    float history[historySize] = {};
    unsigned int historyIndex = 0; // the slot written next, which holds the oldest value

    const std::atomic<float>* bowControlValue = nullptr;
    gui::WheelFollower follower;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModControl)
};

} // namespace tovalin
