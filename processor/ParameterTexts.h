#pragma once

#include <juce_core/juce_core.h>

namespace tovalin
{

// The value texts that hosts and the editor show, each for a plain value in
// the parameter's own units. Integers round halves to even; fixedText rounds
// halves away from zero and never prints a minus zero.
juce::String percentText (float value);
juce::String fixedText (float value, int decimals, const char* suffix);
juce::String contactText (float value);
juce::String glideText (float value);
juce::String multiplierText (float value);
juce::String semitoneText (float value);
juce::String playersText (float value);

} // namespace tovalin
