#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace tovalin::gui
{

// A timer that calls a function: for a component that already is a timer
// for something else and needs a second, independent tick.
class TimedCallback : public juce::Timer
{
public:
    explicit TimedCallback (std::function<void()> callbackToCall) : callback (std::move (callbackToCall)) {}
    ~TimedCallback() override { stopTimer(); }

    void timerCallback() override
    {
        if (callback)
            callback();
    }

private:
    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE (TimedCallback)
};

} // namespace tovalin::gui
