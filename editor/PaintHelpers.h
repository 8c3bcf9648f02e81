#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tovalin::gui
{

// The gold of the palette with the given alpha (0 to 1).
inline juce::Colour gold (float alpha)
{
    return juce::Colour (0xffd8a660).withAlpha (alpha);
}

inline void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& f,
                      juce::uint32 argb, juce::Justification justification)
{
    g.setColour (juce::Colour (argb));
    g.setFont (f);
    g.drawText (text, area, justification, true);
}

} // namespace tovalin::gui
