#pragma once

namespace tovalin::gui
{

// Decides what a wheel control shows while the user is not holding it: the
// value the instrument uses. The audio thread publishes that value, but only
// when it runs: a parameter set by the user or the host reaches the live
// value with the next audio block, and incoming MIDI moves the live value
// without touching the parameter. So the more recent of the two is what the
// instrument uses (or will use once audio runs again); showing a live value
// older than the parameter would make the control jump back to where it was
// before the user moved it whenever no audio is running.
class WheelFollower
{
public:
    WheelFollower (float parameterValue, float liveValue) noexcept
        : lastParameter (parameterValue), lastLive (liveValue)
    {
    }

    // Called on every tick of the control's timer, dragging or not; returns
    // the value to show when the control is not being dragged. When both
    // moved since the last tick, the live value wins: with audio running it
    // has either taken the parameter up already or will within a block.
    float next (float parameterValue, float liveValue) noexcept
    {
        if (liveValue != lastLive)
            followParameter = false;
        else if (parameterValue != lastParameter)
            followParameter = true;

        lastParameter = parameterValue;
        lastLive = liveValue;
        return followParameter ? parameterValue : liveValue;
    }

private:
    float lastParameter = 0.0f;
    float lastLive = 0.0f;
    bool followParameter = false;
};

} // namespace tovalin::gui
