#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tovalin::gui
{

// Sets a control's parameter from a double-click: inside the gesture that the
// click's press opened, or, with no gesture open, as one complete gesture.
inline void setFromDoubleClick (juce::ParameterAttachment& attachment, bool gestureOpen, float value)
{
    if (gestureOpen)
        attachment.setValueAsPartOfGesture (value);
    else
        attachment.setValueAsCompleteGesture (value);
}

} // namespace tovalin::gui
