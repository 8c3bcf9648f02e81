#include "editor/ModControl.h"

#include "processor/TovalinViolinProcessor.h"

namespace tovalin
{
namespace
{
// "bow_control" choices that the switch and the texts tell apart.
constexpr int modWheelChoice = 2;
constexpr int modWheelPressureChoice = 6;
} // namespace

ModControl::ModControl (TovalinViolinProcessor& p) : processor (&p) {}

bool ModControl::isInSwitch (juce::Point<int> position) const noexcept
{
    const int w = getWidth(), h = getHeight();
    return position.x >= 12 && position.x < w - 12 && position.y >= h - 46 && position.y < h - 18;
}

juce::String ModControl::getTooltip()
{
    if (isInSwitch (getMouseXYRelative()))
    {
        // Bow Control is the "THE BOW FOLLOWS" choice of the bowing panel:
        // the settings page does not list it.
        return juce::String ("PRESS: the keys set how loud (velocity or MPE pressure); the mod wheel sets how hard "
                             "the bow presses on the string: up = a heavier, denser, brighter tone. Most of the "
                             "travel stays clean; the top adds grit.")
               + "\n"
               + "VIBRATO: the mod wheel adds vibrato on top of the Vibrato knob; the bow then follows the keyboard "
                 "(velocity or MPE pressure)."
               + "\n"
               + "Click to switch. The Vibrato knob is always its own control, so you can automate both. (For "
                 "swells, set THE BOW FOLLOWS to Mod Wheel in the bowing panel: then the wheel moves the bow.)";
    }

    if (shownBowControl == modWheelPressureChoice)
        return "Bow pressure: up = the bow presses harder (denser, brighter, grit near the top), down = as set. "
               "The keys still set how loud.";

    if (shownBowControl == modWheelChoice)
        return "Dynamics: the mod wheel controls the bow. Up = louder and more intense, down = softer. Draw it as "
               "automation for swells.";

    return "Vibrato from the mod wheel, added to the Vibrato knob. Click PRESS below to let the mod wheel press the "
           "bow instead.";
}

} // namespace tovalin
