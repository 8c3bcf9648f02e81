/*
 * Draws and drives one vertical wheel bound to a processor parameter: a pitch wheel from -1 to 1
 * or a mod wheel from 0 to 1. Mouse gestures write the parameter through a ParameterAttachment
 * between beginGesture and endGesture. A 30 Hz timer takes the position to show from a follower
 * fed by the parameter and the processor's live wheel value, but keeps the drag's own value while
 * a drag is under way. The same timer watches "bow_control" and "bend_range" and repaints when the
 * caption would change. The member value is the single drawn position shared by the mouse
 * handlers, the timer, getCaption and paint.
 */
#include "editor/Wheel.h"

#include "editor/Fonts.h"
#include "editor/Gestures.h"
#include "editor/PaintHelpers.h"
#include "processor/TovalinViolinProcessor.h"

#include <cmath>

namespace tovalin
{
namespace
{
// "bow_control" choices that the mod wheel's caption names.
constexpr int modWheelChoice = 2;
constexpr int modWheelPressureChoice = 6;

constexpr float pi = juce::MathConstants<float>::pi;

// getRawParameterValue gives a null pointer for an unknown ID, and such a value reads here as 0.
float rawValue (const std::atomic<float>* raw)
{
    return raw != nullptr ? raw->load() : 0.0f;
}
} // namespace

Wheel::Wheel (TovalinViolinProcessor& p, const juce::String& parameterId, bool pitch)
    : processor (p),
      parameter (p.getParameterTree().getParameter (parameterId)),
      isPitch (pitch),
      bowControlValue (p.getParameterTree().getRawParameterValue ("bow_control")),
      bendRangeValue (p.getParameterTree().getRawParameterValue ("bend_range")),
      follower (parameterValue(), liveValue())
{
    jassert (parameter != nullptr);
    // The attachment's callback only repaints; the drawn position itself is refreshed by the timer
    // from the follower, and no undo manager is passed.
    attachment = std::make_unique<juce::ParameterAttachment> (*parameter, [this] (float) { repaint(); }, nullptr);

    // shownBowControl stays -1 here, so the first timer tick always counts the caption as changed
    // and paints.
    value = liveValue();
    shownBendRange = rawValue (bendRangeValue);

    setTitle (isPitch ? "Pitch Bend" : "Mod Wheel");
    setDescription (isPitch ? "Drag up or down to bend the pitch; it springs back when you let go. Double-click: the middle."
                            : "Drag up for more vibrato (or more bow, when the bow follows the mod wheel). Double-click: zero.");
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    startTimerHz (30);
}

Wheel::~Wheel()
{
    // The attachment is reset first, which removes its parameter listener before the timer stops.
    attachment = nullptr;
    stopTimer();
}

float Wheel::liveValue() const noexcept
{
    // Index 1 of the live state's wheel values belongs to the pitch wheel and index 0 to the mod
    // wheel.
    return processor.getLiveState().wheelValues[isPitch ? 1 : 0].load();
}

float Wheel::parameterValue() const noexcept
{
    // The parameter's normalised value is mapped back to its own range.
    return parameter->convertFrom0to1 (parameter->getValue());
}

int Wheel::bowControlChoice() const noexcept
{
    // The choice index is rounded from the raw float value.
    return juce::roundToInt (rawValue (bowControlValue));
}

//==============================================================================
void Wheel::timerCallback()
{
    // The follower is stepped on every tick, during drags as well, even though its result is
    // ignored while dragging.
    const int mode = bowControlChoice();
    const float bendRange = rawValue (bendRangeValue);
    const float following = follower.next (parameterValue(), liveValue());
    const float v = dragging ? value : following;

    // The pitch wheel's caption is the bend in semitones, so a new bend range
    // shows even while the wheel rests.
    const bool captionChanged = mode != shownBowControl || (isPitch && bendRange != shownBendRange);

    // A repaint happens only for a visible change: a move of more than 0.0001 or a new caption.
    if (std::abs (v - value) > 0.0001f || captionChanged)
    {
        value = v;
        shownBowControl = mode;
        shownBendRange = bendRange;
        repaint();
    }
}

// Recording the start makes drags relative, so a click alone never makes the wheel jump.
void Wheel::mouseDown (const juce::MouseEvent&)
{
    dragging = true;
    dragStartValue = value;
    attachment->beginGesture();
}

void Wheel::mouseDrag (const juce::MouseEvent& e)
{
    // The bottom 26 pixels hold the two caption lines and the rest is travel; with no travel a
    // drag does nothing.
    const int travel = juce::jmax (0, getHeight() - 26);

    if (travel == 0)
        return;

    // A drag of twice the travel covers one unit for the mod wheel and two for the pitch wheel;
    // e.g. with 100 pixels of travel, dragging up 200 pixels takes the mod wheel from 0 to 1 and
    // the pitch wheel from -1 to 1, upward being positive because screen y grows downward.
    const float k = isPitch ? 2.0f : 1.0f;
    const float dy = (float) e.getDistanceFromDragStartY();
    value = juce::jlimit (isPitch ? -1.0f : 0.0f, 1.0f, dragStartValue - k * dy / (2.0f * (float) travel));
    attachment->setValueAsPartOfGesture (value);
    repaint();
}

void Wheel::mouseUp (const juce::MouseEvent&)
{
    // The return to 0 is sent inside the same gesture, before it ends.
    if (isPitch)
    {
        value = 0.0f;
        attachment->setValueAsPartOfGesture (0.0f);
    }

    attachment->endGesture();
    dragging = false;
    repaint();
}

void Wheel::mouseDoubleClick (const juce::MouseEvent&)
{
    value = 0.0f;
    // Both wheels reset to 0: the middle for the pitch wheel, the bottom for the mod wheel.
    gui::setFromDoubleClick (*attachment, dragging, 0.0f);
    repaint();
}

//==============================================================================
juce::String Wheel::getCaption() const
{
    if (isPitch)
    {
        // The bend in semitones is position times the bend range, e.g. 0.5 with a range of 2 gives
        // "+1.0 st"; anything within 0.05 of zero reads "0 st".
        const float semitones = value * rawValue (bendRangeValue);

        if (std::abs (semitones) < 0.05f)
            return "0 st";

        // A plus sign is added for upward bends, while negative values carry their own minus.
        return (semitones > 0.0f ? "+" : "") + juce::String (semitones, 1) + " st";
    }

    // Uses the bow control seen at the last timer tick, the same one that decided whether to
    // repaint.
    if (shownBowControl == modWheelChoice)
        return "BOW";

    if (shownBowControl == modWheelPressureChoice)
        return "PRESSURE";

    return "VIBRATO";
}

void Wheel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth();
    // From the top there is a 2-pixel margin, then the body of height H, which is the height less
    // the 26-pixel caption strip, and an inner well 6 pixels shorter starting at y 5; cy and yb
    // are the well's centre and bottom, and the 30-pixel body is centred horizontally.
    const int bodyHeight = juce::jmax (0, getHeight() - 26);
    const int innerHeight = juce::jmax (0, bodyHeight - 6);
    const float x0 = (w - 30.0f) / 2.0f;
    const float H = (float) bodyHeight;
    const float Hi = (float) innerHeight;
    const float cy = 5.0f + Hi / 2.0f;
    const float yb = 5.0f + Hi;

    g.setColour (juce::Colour (0xff0d0907));
    g.fillRoundedRectangle (x0, 2.0f, 30.0f, H, 7.0f);

    juce::ColourGradient inner (juce::Colour (0xff120d0a), 0.0f, 5.0f, juce::Colour (0xff120d0a), 0.0f, yb, false);
    inner.addColour (0.5, juce::Colour (0xff3a2c21));
    g.setGradientFill (inner);
    g.fillRoundedRectangle (x0 + 3.0f, 5.0f, 24.0f, Hi, 5.0f);

    // The grip: ridges on a drum that turns with the value.
    const float phase = isPitch ? 0.6f * (value / 2.0f) : 0.6f * (value - 0.5f);
    // The phase runs from -0.3 to 0.3 over each wheel's full range, so the ridges shift by at most
    // 0.6 pi radians from one end to the other.
    for (int i = 0; i < 14; ++i)
    {
        // Each of the 14 ridges gets an angle in [0, pi) on the drum's front half; fmod returns a
        // negative result for a negative phase, hence the wrap.
        float a = std::fmod (((float) i / 14.0f + phase) * pi, pi);
        if (a < 0.0f)
            a += pi;

        // The angle is projected onto the well's height, 0 at the top and pi/2 at the centre, and
        // ridges near the edges are drawn fainter; e.g. a = pi/6 lands 0.87 of Hi/2 above cy at
        // half strength.
        const int y = (int) (cy - (Hi / 2.0f) * std::cos (a));
        const float shade = std::sin (a);
        g.setColour (juce::Colours::black.withAlpha (0.55f * shade));
        g.drawHorizontalLine (y, x0 + 5.0f, x0 + 25.0f);
        g.setColour (juce::Colour (0xffe9dcc8).withAlpha (0.1f * shade));
        g.drawHorizontalLine (y + 1, x0 + 5.0f, x0 + 25.0f);
    }

    // Ticks at either side mark the middle, and the marker moves by half the well per unit, so -1
    // and 1 reach its bottom and top.
    if (isPitch)
    {
        const int tickY = (int) (H / 2.0f + 2.0f);
        g.setColour (juce::Colour (0xcc9c8a74));
        g.drawHorizontalLine (tickY, x0 - 4.0f, x0 - 1.0f);
        g.drawHorizontalLine (tickY, x0 + 31.0f, x0 + 34.0f);

        const float ym = cy - (Hi / 2.0f) * value;
        g.setColour (juce::Colour (0xffe9dcc8).withAlpha (0.55f + 0.45f * std::abs (value)));
        g.fillRoundedRectangle (x0 + 4.0f, ym - 1.5f, 22.0f, 3.0f, 1.5f);
    }
    else
    {
        // The marker rises from the well's bottom by value × Hi; above 0.001, a fill below it and
        // an outline around the body grow stronger with the value.
        const float yt = yb - Hi * value;

        if (value > 0.001f)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0x1ad8a660), 0.0f, yt, juce::Colour (0x73d8a660), 0.0f,
                                                     yb, false));
            g.fillRoundedRectangle (x0 + 3.0f, yt, 24.0f, juce::jmax (0.0f, yb - yt), 5.0f);

            g.setColour (gui::gold (0.25f + 0.5f * value));
            g.drawRoundedRectangle (x0 - 1.5f, 0.5f, 33.0f, juce::jmax (0.0f, H + 3.0f), 8.5f, 1.0f + value);
        }

        g.setColour (gui::gold (0.35f * value));
        g.fillRoundedRectangle (x0 + 2.0f, yt - 4.0f, 26.0f, 8.0f, 4.0f);
        g.setColour (juce::Colour (0xffe1ba84));
        g.fillRoundedRectangle (x0 + 4.0f, yt - 1.5f, 22.0f, 3.0f, 1.5f);
    }

    g.setColour (juce::Colour (isPitch ? 0x739c8a74 : 0x73d8a660));
    g.drawRoundedRectangle (x0, 2.0f, 30.0f, H, 7.0f, 1.0f);

    // The captions start at the body's bottom, rounded down to a whole pixel: the wheel's name
    // first, then getCaption below it.
    const float yc = (float) (int) (H + 2.0f);
    using R = juce::Rectangle<float>;
    gui::drawText (g, isPitch ? "PITCH" : "MOD", R (0.0f, yc + 3.0f, w, 12.0f), font (10.5f, 2),
                   isPitch ? 0xff9c8a74 : 0xffd8a660, juce::Justification::centred);
    gui::drawText (g, getCaption(), R (0.0f, yc + 14.0f, w, 11.0f), font (9.0f, 1), 0xff9c8a74,
                   juce::Justification::centred);
}

} // namespace tovalin
