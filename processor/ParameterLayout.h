#pragma once

#include <juce_core/juce_core.h>

namespace tovalin
{

// "mod_wheel" and "pitch_bend": moved by the wheels, never by presets, and
// no edit of theirs marks the preset as modified.
bool isWheelParameter (const juce::String& identifier);

} // namespace tovalin
