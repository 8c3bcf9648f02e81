#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovalin
{
class TovalinViolinProcessor;

// The right-hand panel of the main page: the four strings between the
// fingerboard and the bridge, the bow's contact point and the string choice.
class StringView : public juce::Component
{
public:
    explicit StringView (TovalinViolinProcessor& processor);

private:
    TovalinViolinProcessor* processor = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StringView)
};

} // namespace tovalin
