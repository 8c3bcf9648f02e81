#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tovalin
{
class TovalinViolinProcessor;

// The right-hand panel of the main page: the four strings between the
// fingerboard and the bridge with a bow across them. It sets where the bow
// meets the string ("contact", dragged between the two ends) and which string
// the instrument keeps to ("string": the round G, D, A, E buttons and Auto),
// and shows what the strings are doing: their activity, the string in use,
// the last note and the bow direction.
class StringView : public juce::Component,
                   public juce::Timer
{
public:
    explicit StringView (TovalinViolinProcessor& processor);
    ~StringView() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    juce::MouseCursor getMouseCursor() override;
    void paint (juce::Graphics&) override;

    // Follows the strings' activity 30 times a second.
    void timerCallback() override;

    float getLevel (int stringIndex) const noexcept { return levels[stringIndex]; }

    // The note, string and bow direction shown in the corner; empty while the
    // string in use is silent.
    juce::String getCaption() const;

private:
    // The view's measures, from its size.
    float bowAreaWidth() const noexcept;
    float stringsSpan() const noexcept;
    float stringY (int stringIndex) const noexcept;
    float contactX (float contactValue) const noexcept;
    float contactFromX (float x) const noexcept;
    bool isInBowArea (juce::Point<float> position) const noexcept;
    int stringButtonAt (juce::Point<float> position) const noexcept; // 0 to 3, or -1
    bool isOnAutoButton (juce::Point<float> position) const noexcept;

    // The caption for the given string in use, so that a paint names the
    // same string that it rings.
    juce::String captionFor (int activeString) const;

    void onContactChanged (float newValue);
    void onStringChanged (float newValue);

    TovalinViolinProcessor* processor = nullptr;
    std::unique_ptr<juce::ParameterAttachment> contactAttachment;
    std::unique_ptr<juce::ParameterAttachment> stringAttachment;
    float contact = 0.5f;
    int stringChoice = 0;
    bool dragging = false;
    float levels[4] = {};
    float phase = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StringView)
};

} // namespace tovalin
