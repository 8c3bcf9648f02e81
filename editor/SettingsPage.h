#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovalin
{
class TovalinViolinProcessor;

// The editor's second view, over the middle of the main page: the
// parameters that have no control on the main page.
class SettingsPage : public juce::Component
{
public:
    explicit SettingsPage (TovalinViolinProcessor& processor);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsPage)
};

} // namespace tovalin
