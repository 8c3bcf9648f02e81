#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovalin
{
class TovalinViolinProcessor;

// One of the two small wheels of the keyboard strip: the pitch wheel on
// "pitch_bend" or the mod wheel on "mod_wheel".
class Wheel : public juce::Component
{
public:
    Wheel (TovalinViolinProcessor& processor, const juce::String& parameterId, bool isPitch);

private:
    TovalinViolinProcessor& processor;
    juce::RangedAudioParameter* parameter = nullptr;
    bool isPitch = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Wheel)
};

} // namespace tovalin
