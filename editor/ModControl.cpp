/*
 * Draws the mod wheel as a large bow whose lit hair shows its value, with a trail of recent
 * positions, a five-step scale and a PRESS/VIBRATO switch below. A 30 Hz timer reads the wheel
 * parameter, the processor's live wheel value and the "bow_control" choice, advances the follower,
 * records each shown value in a ring buffer and repaints only on change. Dragging above the switch
 * sets the wheel inside one gesture opened by the press and closed by the release; a click in the
 * switch sets "bow_control" as one complete gesture of its own.
 */
#include "editor/ModControl.h"

#include "editor/Fonts.h"
#include "editor/Gestures.h"
#include "editor/PaintHelpers.h"
#include "processor/TovalinViolinProcessor.h"

#include <cmath>

namespace tovalin
{
namespace
{
// "bow_control" choices that the switch and the texts tell apart.
constexpr int modWheelChoice = 2;
constexpr int modWheelPressureChoice = 6;

// The left part of the switch, PRESS, as a share of its width.
constexpr float pressShare = 0.44f;
} // namespace

ModControl::ModControl (TovalinViolinProcessor& p)
    : processor (&p),
      wheelParameter (p.getParameterTree().getParameter ("mod_wheel")),
      bowControlValue (p.getParameterTree().getRawParameterValue ("bow_control")),
      follower (parameterValue(), liveValue())
{
    // Both parameters must exist. The attachment's callback only repaints; the shown value itself
    // comes from the timer.
    jassert (wheelParameter != nullptr && bowControlValue != nullptr);
    attachment = std::make_unique<juce::ParameterAttachment> (*wheelParameter, [this] (float) { repaint(); }, nullptr);

    // Starts from the live value, the same value the follower was seeded with.
    value = liveValue();

    setTitle ("Mod Wheel");
    setDescription ("The mod wheel, large. The switch: PRESS = the mod wheel presses the bow harder, VIBRATO = it adds "
                    "vibrato.");
    startTimerHz (30);
}

ModControl::~ModControl()
{
    attachment = nullptr;
    stopTimer();
}

bool ModControl::isInSwitch (juce::Point<int> position) const noexcept
{
    const int w = getWidth(), h = getHeight();
    // The switch's clickable box: 12 px in from each side, from 46 to 18 px above the bottom. With
    // a width of 100 and a height of 300, x runs from 12 up to 88 and y from 254 up to 282.
    return position.x >= 12 && position.x < w - 12 && position.y >= h - 46 && position.y < h - 18;
}

float ModControl::liveValue() const noexcept
{
    return processor->getLiveState().wheelValues[0].load();
}

float ModControl::parameterValue() const noexcept
{
    // The parameter's real value, mapped back from its normalised 0 to 1 form.
    return wheelParameter->convertFrom0to1 (wheelParameter->getValue());
}

//==============================================================================
void ModControl::timerCallback()
{
    const int mode = juce::roundToInt (bowControlValue->load());

    // Remembers the last mode that is neither mod-wheel choice, so a click on VIBRATO returns to
    // it.
    if (mode != modWheelChoice && mode != modWheelPressureChoice)
        lastOtherMode = mode;

    const float following = follower.next (parameterValue(), liveValue());
    // While dragging, the dragged value is shown rather than the follower's, so the handle stays
    // under the mouse; the follower is still advanced on every tick.
    const float v = dragging ? value : following;

    // historyIndex is the oldest entry, the next to be overwritten; previous is the newest. Once
    // the new value is stored and the index advanced, history[historyIndex] is the new oldest.
    const float previous = history[(historyIndex + historySize - 1) % historySize];
    const float overwritten = history[historyIndex];
    history[historyIndex] = v;
    historyIndex = (historyIndex + 1) % historySize;

    // The trail moves while the oldest entry still differs; the tick that
    // replaces the last differing entry repaints too, so that its mark does
    // not stay behind.
    const auto differs = [v] (float other) { return std::abs (v - other) > 0.0001f; };
    const bool changed = differs (value) || mode != shownBowControl || differs (previous) || differs (overwritten)
                         || differs (history[historyIndex]);

    if (changed)
    {
        value = v;
        shownBowControl = mode;
        repaint();
    }
}

void ModControl::mouseDown (const juce::MouseEvent& e)
{
    const int w = getWidth(), h = getHeight();
    const auto position = e.getPosition();

    if (isInSwitch (position))
    {
        // The click's share of the switch width decides the side. With a width of 100 the switch
        // is 76 wide: x 40 gives 28 / 76, about 0.37, below 0.44, so PRESS; x 60 gives 48 / 76,
        // about 0.63, so the last other mode.
        const bool press = (float) (position.x - 12) / (float) (w - 24) < pressShare;
        setBowControl (press ? modWheelPressureChoice : lastOtherMode);
        return;
    }

    // Presses in the bottom 50 px but outside the switch do nothing, so the area round the switch
    // never starts a drag.
    if (position.y > h - 50)
        return;

    dragging = true;
    dragStartValue = value;
    // The gesture stays open until mouseUp; mouseDoubleClick relies on dragging to know it is
    // open.
    attachment->beginGesture();
}

void ModControl::setBowControl (int choice)
{
    if (auto* bowControl = processor->getParameterTree().getParameter ("bow_control"))
    {
        bowControl->beginChangeGesture();
        // Begin, set and end make the switch one host gesture; convertTo0to1 maps the choice index
        // to the parameter's normalised value.
        bowControl->setValueNotifyingHost (bowControl->convertTo0to1 ((float) choice));
        bowControl->endChangeGesture();
    }

    // The new mode shows at once, before the next tick reads it back.
    shownBowControl = choice;
    repaint();
}

void ModControl::mouseDrag (const juce::MouseEvent& e)
{
    // The drag travel equals the hair length drawn in paint, so the handle follows the mouse one
    // to one. With a height of 332 the travel is 200: a drag 50 px upward adds 0.25, clamped to 0
    // to 1.
    const int travel = getHeight() - 132;

    if (! dragging || travel <= 0)
        return;

    value = juce::jlimit (0.0f, 1.0f, dragStartValue - (float) e.getDistanceFromDragStartY() / (float) travel);
    attachment->setValueAsPartOfGesture (value);
    repaint();
}

void ModControl::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    attachment->endGesture();
    dragging = false;
}

void ModControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.getPosition().y > getHeight() - 50)
        return;

    value = 0.0f;
    // The press before a double-click has already opened a gesture, so the reset to 0, the bottom
    // of the scale, normally goes into that gesture.
    gui::setFromDoubleClick (*attachment, dragging, 0.0f);
    repaint();
}

//==============================================================================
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

    // The hover text follows the mode last shown.
    if (shownBowControl == modWheelPressureChoice)
        return "Bow pressure: up = the bow presses harder (denser, brighter, grit near the top), down = as set. "
               "The keys still set how loud.";

    if (shownBowControl == modWheelChoice)
        return "Dynamics: the mod wheel controls the bow. Up = louder and more intense, down = softer. Draw it as "
               "automation for swells.";

    return "Vibrato from the mod wheel, added to the Vibrato knob. Click PRESS below to let the mod wheel press the "
           "bow instead.";
}

void ModControl::paint (juce::Graphics& g)
{
    using R = juce::Rectangle<float>;
    const float w = (float) getWidth(), h = (float) getHeight();
    const float cx = w / 2.0f;
    // T is the hair length and yB the frog end; yV is the handle's height for the value. With a
    // height of 332 and a value of 0.5, T is 200, yB is 252 and yV is 152.
    const float T = h - 132.0f;
    const float xL = cx - 22.0f;
    const float yB = h - 80.0f;
    const float yV = yB - T * value;

    const char* title = shownBowControl == modWheelChoice           ? "D Y N A M I C S"
                        : shownBowControl == modWheelPressureChoice ? "P R E S S U R E"
                                                                    : "V I B R A T O";
    gui::drawText (g, title, R (0.0f, 14.0f, w, 18.0f), font (11.0f, 1), 0xe0e9dcc8, juce::Justification::centred);

    // The bow: stick and head, then the hair, lit from the frog up to the value.
    g.setColour (juce::Colour (0xff785834));
    g.fillRoundedRectangle (cx - 5.0f, 48.0f, 3.0f, T + 30.0f, 1.5f);
    juce::Path head;
    head.addTriangle (cx - 5.0f, 48.0f, cx - 2.0f, 48.0f, cx - 11.0f, 38.0f);
    g.setColour (juce::Colour (0xff967042));
    g.fillPath (head);

    g.setColour (juce::Colour (0xff2e241c));
    g.fillRoundedRectangle (xL, 52.0f, 12.0f, T, 4.0f);

    g.setColour (gui::gold (0.1f * value));
    // Three rounded rectangles, each wider than the one before, build a soft glow whose opacity
    // grows with the value; at 0 it is fully transparent.
    for (int i = 0; i < 3; ++i)
        g.fillRoundedRectangle (xL - 3.0f - 2.0f * (float) i, yV - 2.0f, 18.0f + 4.0f * (float) i, T * value + 4.0f, 6.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffe9dcc8), 0.0f, yV, juce::Colour (0xffe2c69e), 0.0f, yB,
                                             false));
    g.fillRoundedRectangle (xL + 1.0f, yV, 10.0f, T * value, 3.0f);

    // The trail: every third remembered position, oldest first and faintest.
    for (unsigned int j = 0; j < (unsigned int) historySize; j += 3)
    {
        g.setColour (gui::gold (0.04f + 0.3f * (float) j / (float) historySize));
        // Each mark uses the same mapping as the handle; starting at historyIndex walks from
        // oldest to newest, so the alpha rises from 0.04 toward 0.34.
        g.fillRect (xL - 11.0f, yB - T * history[(historyIndex + j) % historySize] - 1.0f, 6.0f, 2.0f);
    }

    g.setColour (juce::Colour (0xffffe2aa));
    g.fillRoundedRectangle (xL - 4.0f, yV - 3.0f, 20.0f, 6.0f, 3.0f);

    const R frog (xL - 2.0f, yB + 6.0f, 27.0f, 20.0f);
    g.setColour (juce::Colour (0xff34241a));
    g.fillRoundedRectangle (frog, 5.0f);
    g.setColour (juce::Colour (0xffd8a660));
    g.drawRoundedRectangle (frog, 5.0f, 1.0f);
    g.fillEllipse (xL + 8.5f, yB + 13.0f, 6.0f, 6.0f);

    // The scale, bottom to top, with the step nearest the value lit.
    static const char* const words[3][5] = { { "pp", "p", "mf", "f", "ff" },
                                             { "as set", "", "firm", "", "heavy" },
                                             { "still", "", "some", "", "wide" } };
    const auto& scale = words[shownBowControl == modWheelChoice ? 0 : (shownBowControl == modWheelPressureChoice ? 1 : 2)];
    // The lit step is the value rounded to quarters: 0.6 gives 2.4, so step 2, which is "mf",
    // "firm" or "some" depending on the mode.
    const int current = (int) std::nearbyint (4.0f * value);

    for (int i = 0; i < 5; ++i)
    {
        const bool lit = i == current;
        gui::drawText (g, scale[i], R (xL + 30.0f, yB - (float) i * T / 4.0f - 7.0f, 40.0f, 14.0f),
                       font (11.0f, lit ? 2 : 1), lit ? 0xffd8a660 : 0xff9c8a74, juce::Justification::centredLeft);
    }

    // The switch: PRESS on the left, VIBRATO on the right; neither is lit
    // while the mod wheel moves the bow.
    const R strip (12.0f, h - 46.0f, w - 24.0f, 28.0f);
    const R pressHalf (12.0f, h - 46.0f, pressShare * (w - 24.0f), 28.0f);
    const R vibratoHalf (12.0f + pressShare * (w - 24.0f), h - 46.0f, (1.0f - pressShare) * (w - 24.0f), 28.0f);
    const bool anyLit = shownBowControl != modWheelChoice;
    const bool pressLit = shownBowControl == modWheelPressureChoice;

    g.setColour (juce::Colour (0xff1e1610));
    g.fillRoundedRectangle (strip, 14.0f);

    if (anyLit)
    {
        const auto lit = pressLit ? pressHalf : vibratoHalf;
        g.setColour (juce::Colour (0xff5c4428));
        // jmax keeps the inset size from going negative when the lit half is narrower than 4 px.
        g.fillRoundedRectangle (lit.getX() + 2.0f, lit.getY() + 2.0f, juce::jmax (0.0f, lit.getWidth() - 4.0f),
                                juce::jmax (0.0f, lit.getHeight() - 4.0f), 12.0f);
    }

    g.setColour (juce::Colour (0xccd8a660));
    g.drawRoundedRectangle (strip, 14.0f, 1.0f);

    const auto drawLabel = [&g] (const char* text, R half, bool active)
    {
        g.setFont (font (9.5f, active ? 2 : 1));
        g.setColour (juce::Colour (active ? 0xffffecc8 : 0xff9c8a74));
        // One line at no less than 0.7 of the width squeezes the label to fit a narrow half.
        g.drawFittedText (text, half.reduced (3.0f, 0.0f).toNearestInt(), juce::Justification::centred, 1, 0.7f);
    };
    drawLabel ("PRESS", pressHalf, anyLit && pressLit);
    drawLabel ("VIBRATO", vibratoHalf, anyLit && ! pressLit);
}

} // namespace tovalin
