#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovalin
{
class TovalinViolinProcessor;

// The large mod-wheel control of the main page, drawn as an upright bow,
// with the PRESS / VIBRATO switch at its foot.
class ModControl : public juce::Component,
                   public juce::TooltipClient
{
public:
    explicit ModControl (TovalinViolinProcessor& processor);

    juce::String getTooltip() override;

private:
    bool isInSwitch (juce::Point<int> position) const noexcept;

    TovalinViolinProcessor* processor = nullptr;
    int shownBowControl = -1; // the "bow_control" choice shown, -1 until known

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModControl)
};

} // namespace tovalin
