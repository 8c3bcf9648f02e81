#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

namespace tovalin
{

// A path as the messages for the user show it: in double quotes.
inline juce::String quotedPath (const juce::File& file)
{
    return "\"" + file.getFullPathName() + "\"";
}

// The system's own words for an error number.
inline juce::String systemErrorText (int error)
{
    return juce::String (std::strerror (error));
}

} // namespace tovalin
