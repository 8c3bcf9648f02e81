/*
 * Draws the four violin strings with a draggable bow and edits two parameters through
 * ParameterAttachments: the contact point and the string choice. Layout helpers map between pixels
 * and values, so paint, hit-testing and dragging share one geometry. The strings start at x 56
 * across a bow area shrunk by side margins, and the bow moves between 42% and 94% of that width. A
 * 30 Hz timer smooths the live string levels, advances the vibration phase and repaints only while
 * something sounds or the bow is held. A press on the bow opens a gesture that mouseUp closes.
 */
#include "editor/StringView.h"

#include "editor/Fonts.h"
#include "editor/Gestures.h"
#include "editor/PaintHelpers.h"
#include "processor/TovalinViolinProcessor.h"

#include <cmath>

namespace tovalin
{
namespace
{
const char* const stringLetters[] = { "G", "D", "A", "E" };

// Where the bow may sit, as shares of the bow area's width: the fingerboard
// end and the bridge end.
constexpr float fingerboardEnd = 0.42f;
// Width of the contact range: contact 1 lands at 0.42 + 0.52 = 0.94 of the bow area.
constexpr float contactSpan = 0.52f;

// Below this level a string shows no glow, no vibration and no caption.
constexpr float audibleLevel = 0.02f;
} // namespace

StringView::StringView (TovalinViolinProcessor& p) : processor (&p)
{
    auto& tree = p.getParameterTree();
    // No undo manager is used; the callbacks keep the local copies that paint reads.
    contactAttachment = std::make_unique<juce::ParameterAttachment> (
        *tree.getParameter ("contact"), [this] (float v) { onContactChanged (v); }, nullptr);
    stringAttachment = std::make_unique<juce::ParameterAttachment> (
        *tree.getParameter ("string"), [this] (float v) { onStringChanged (v); }, nullptr);

    // Fills contact and stringChoice with the parameters' current values before the first paint.
    contactAttachment->sendInitialUpdate();
    stringAttachment->sendInitialUpdate();

    setTitle ("Strings");
    setDescription ("Drag the bow between the fingerboard and the bridge. Click G, D, A or E to stay on one string.");
    startTimerHz (30);
}

StringView::~StringView()
{
    // The attachments go first, so no parameter callback reaches a view being destroyed.
    contactAttachment = nullptr;
    stringAttachment = nullptr;
    stopTimer();
}

void StringView::onContactChanged (float newValue)
{
    contact = newValue;
    repaint();
}

void StringView::onStringChanged (float newValue)
{
    // 0 is Auto and 1 to 4 are the strings G to E, as mouseDown writes them.
    stringChoice = juce::roundToInt (newValue);
    repaint();
}

//==============================================================================
float StringView::bowAreaWidth() const noexcept
{
    // Takes 56 pixels on the left and 24 on the right, never below 0: a width of 580 gives 500.
    return (float) juce::jmax (0, juce::jmax (0, getWidth() - 56) - 24);
}

float StringView::stringsSpan() const noexcept
{
    return (float) juce::jmax (0, getHeight() - 110);
}

float StringView::stringY (int stringIndex) const noexcept
{
    // Each string sits at the centre of one of four equal bands: with a span of 200 the strings
    // lie at 77, 127, 177 and 227.
    return 52.0f + (0.125f + 0.25f * (float) stringIndex) * stringsSpan();
}

float StringView::contactX (float contactValue) const noexcept
{
    // With a bow area of 500, contact 0 sits at x 266 and contact 1 at x 526.
    return 56.0f + bowAreaWidth() * (fingerboardEnd + contactSpan * juce::jlimit (0.0f, 1.0f, contactValue));
}

float StringView::contactFromX (float x) const noexcept
{
    const float W = bowAreaWidth();

    if (W <= 0.0f)
        return 0.0f;

    // The inverse of contactX, clamped to 0 to 1: x 396 at a width of 500 gives (0.68 - 0.42) /
    // 0.52 = 0.5.
    const float u = (x - 56.0f) / W - fingerboardEnd;
    return u > contactSpan ? 1.0f : juce::jmax (0.0f, u) / contactSpan;
}

bool StringView::isInBowArea (juce::Point<float> p) const noexcept
{
    return p.x >= 56.0f && p.x < 56.0f + bowAreaWidth() && p.y >= 22.0f && p.y < 82.0f + stringsSpan();
}

int StringView::stringButtonAt (juce::Point<float> p) const noexcept
{
    if (p.x < 13.0f || p.x >= 47.0f)
        return -1;

    // Each button catches 17 pixels on either side of its string; when the bands overlap on a
    // short view, the lower index wins.
    for (int l = 0; l < 4; ++l)
        if (p.y >= stringY (l) - 17.0f && p.y < stringY (l) + 17.0f)
            return l;

    return -1;
}

bool StringView::isOnAutoButton (juce::Point<float> p) const noexcept
{
    const float h = (float) getHeight();
    // Four pixels larger on each side than the Auto pill drawn in paint.
    return p.x >= 3.0f && p.x < 57.0f && p.y >= h - 49.0f && p.y < h - 15.0f;
}

//==============================================================================
void StringView::timerCallback()
{
    bool anyAudible = false;

    for (int i = 0; i < 4; ++i)
    {
        // A raw level of 1/6 or more already lights the string fully.
        const float target = juce::jmin (6.0f * processor->getLiveState().stringLevels[i].load(), 1.0f);
        // Quick to light up, slow to fade.
        levels[i] += (levels[i] < target ? 0.6f : 0.12f) * (target - levels[i]);
        anyAudible = anyAudible || levels[i] > 0.01f;
    }

    if (anyAudible)
    {
        // The phase moves the travelling wave in paint and advances only while a string is
        // audible.
        phase += 0.9f;
        repaint();
    }
    else if (dragging)
    {
        // While the bow is held, the view keeps repainting even when silent.
        repaint();
    }
}

void StringView::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.position;

    // A string button fixes string l + 1 and Auto writes 0, each as one complete gesture.
    if (const int l = stringButtonAt (p); l >= 0)
    {
        stringAttachment->setValueAsCompleteGesture ((float) (l + 1));
    }
    else if (isOnAutoButton (p))
    {
        stringAttachment->setValueAsCompleteGesture (0.0f);
    }
    else if (isInBowArea (p) && p.x >= fingerboardEnd * bowAreaWidth() + 26.0f)
    {
        // A press from 30 pixels left of the fingerboard end picks the bow up.
        dragging = true;
        // The gesture stays open until mouseUp, and each drag position joins it; presses left of
        // the fingerboard end clamp to contact 0.
        contactAttachment->beginGesture();
        contactAttachment->setValueAsPartOfGesture (contactFromX (p.x));
    }
}

void StringView::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        contactAttachment->setValueAsPartOfGesture (contactFromX (e.position.x));
}

void StringView::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;

    // Closing the gesture and repainting draws the bow's edges back in their dim colour.
    contactAttachment->endGesture();
    dragging = false;
    repaint();
}

void StringView::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.position;

    // Only a double click over the strings' span resets contact; anywhere else it does nothing.
    if (p.x < 56.0f || p.x >= 56.0f + bowAreaWidth() || p.y < 52.0f || p.y >= 52.0f + stringsSpan())
        return;

    auto* parameter = processor->getParameterTree().getParameter ("contact");

    if (parameter == nullptr)
        return;

    // The default is converted from the normalised 0 to 1 into the parameter's own range.
    gui::setFromDoubleClick (*contactAttachment, dragging, parameter->convertFrom0to1 (parameter->getDefaultValue()));
}

juce::MouseCursor StringView::getMouseCursor()
{
    const auto p = getMouseXYRelative().toFloat();

    // Within 16 pixels of the bow's centre, the cursor invites a sideways drag.
    if (isInBowArea (p) && std::abs (p.x - contactX (contact)) <= 16.0f)
        return juce::MouseCursor::LeftRightResizeCursor;

    if (stringButtonAt (p) >= 0 || isOnAutoButton (p))
        return juce::MouseCursor::PointingHandCursor;

    return juce::MouseCursor::NormalCursor;
}

//==============================================================================
juce::String StringView::getCaption() const
{
    return captionFor (processor->getLiveState().activeString.load());
}

juce::String StringView::captionFor (int active) const
{
    const auto& live = processor->getLiveState();
    const int note = live.lastNote.load();

    // No caption without an active string, a known note and a smoothed level above audibleLevel.
    if (active < 0 || active > 3 || note < 0 || levels[active] <= audibleLevel)
        return {};

    // Note 69 on string 2 while bowing upward reads "A4  A string · up bow"; a direction of 0
    // counts as a down bow.
    return juce::MidiMessage::getMidiNoteName (note, true, true, 4) + "  " + stringLetters[active]
           + juce::String (juce::CharPointer_UTF8 (" string \xc2\xb7 "))
           + (live.bowDirection.load() > 0.0f ? "up bow" : "down bow");
}

void StringView::paint (juce::Graphics& g)
{
    using R = juce::Rectangle<float>;
    const float w = (float) getWidth(), h = (float) getHeight();
    const float W = bowAreaWidth();
    const float D = stringsSpan();
    // The strings stop 8 pixels short of the bow area's end, at the bridge's left edge (W + 48).
    const float length = W - 8.0f; // of the strings
    const int active = processor->getLiveState().activeString.load();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0e0a08), 56.0f, 0.0f, juce::Colour (0xff1c1510),
                                             56.0f + W / 2.0f, 0.0f, false));
    // The fingerboard covers the left half of the bow area.
    g.fillRoundedRectangle (56.0f, 46.0f, W / 2.0f, D + 12.0f, 6.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xffd2ad82), 0.0f, 44.0f, juce::Colour (0xff86664a), 0.0f,
                                             D + 60.0f, false));
    g.fillRoundedRectangle (W + 48.0f, 44.0f, 9.0f, D + 16.0f, 3.0f);

    for (int l = 0; l < 4; ++l)
    {
        const float y = stringY (l);
        // Strings other than the active one glow at 30% of their level.
        const float m = levels[l] * (l == active ? 1.0f : 0.3f);

        if (m > audibleLevel && length > 0.0f)
        {
            g.setColour (gui::gold (0.25f * m));
            g.fillRoundedRectangle (56.0f, y - 6.0f, length, 12.0f, 6.0f);

            // The vibration: a travelling wave under a half-sine envelope,
            // one point every 3 pixels.
            const int n = juce::jmax (1, (int) (length / 3.0f));
            juce::Path line;
            for (int i = 0; i <= n; ++i)
            {
                const float x = (float) i * length / (float) n;
                // The wave is zero at both ends of the string and at most 5m pixels in the middle;
                // as phase grows, it travels toward the bridge.
                const float yv = y + 5.0f * m * std::sin (juce::MathConstants<float>::pi * x / length)
                                         * std::sin (0.11f * x - phase);
                if (i == 0)
                    line.startNewSubPath (56.0f + x, yv);
                else
                    line.lineTo (56.0f + x, yv);
            }
            g.setColour (juce::Colour (0x99e1ba84));
            g.strokePath (line, juce::PathStrokeType (1.2f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
        }

        // Thickness falls from 3.2 pixels for G to 1.4 for E.
        const float t = 3.2f - 0.6f * (float) l;
        // Brightens with the glow and is fully bright from m = 0.5.
        g.setColour (juce::Colour (0xd9b8a58c).interpolatedWith (juce::Colour (0xfff0c987), juce::jmin (2.0f * m, 1.0f)));
        g.fillRect (56.0f, y - t / 2.0f, length, t);

        const bool selected = stringChoice == l + 1;
        g.setColour (juce::Colour (selected ? 0x40d8a660 : 0x59000000));
        g.fillEllipse (17.0f, y - 13.0f, 26.0f, 26.0f);
        // The active string's button is outlined brightly even when another string is chosen.
        g.setColour (juce::Colour (selected || l == active ? 0xffd8a660 : 0x59d8a660));
        g.drawEllipse (17.5f, y - 12.5f, 25.0f, 25.0f, selected ? 1.5f : 1.0f);
        gui::drawText (g, stringLetters[l], R (17.0f, y - 13.0f, 26.0f, 26.0f), font (13.0f, selected ? 2 : 1),
                       selected ? 0xfff4e6cf : 0xffe9dcc8, juce::Justification::centred);
    }

    // Auto is choice 0 of the string parameter.
    const bool autoSelected = stringChoice == 0;
    g.setColour (juce::Colour (autoSelected ? 0x40d8a660 : 0x59000000));
    g.fillRoundedRectangle (7.0f, h - 45.0f, 46.0f, 26.0f, 12.0f);
    g.setColour (juce::Colour (autoSelected ? 0xffd8a660 : 0x59d8a660));
    g.drawRoundedRectangle (7.5f, h - 44.5f, 45.0f, 25.0f, 12.0f, autoSelected ? 1.5f : 1.0f);
    gui::drawText (g, "Auto", R (7.0f, h - 45.0f, 46.0f, 26.0f), font (12.0f, 1), autoSelected ? 0xfff4e6cf : 0xffe9dcc8,
                   juce::Justification::centred);

    // The bow: its hair across the strings, the hair's edges and the stick.
    const float bx = contactX (contact);
    // The hair is 20 pixels wide, faint at its edges and brightest on the contact line.
    juce::ColourGradient hair (juce::Colour (0x1ae9dcc8), bx - 10.0f, 0.0f, juce::Colour (0x1ae9dcc8), bx + 10.0f, 0.0f,
                               false);
    hair.addColour (0.5, juce::Colour (0x80e9dcc8));
    g.setGradientFill (hair);
    g.fillRect (bx - 10.0f, 40.0f, 20.0f, D + 24.0f);

    // The edges are brighter while dragging.
    g.setColour (juce::Colour (dragging ? 0xe6e9dcc8 : 0x8ce9dcc8));
    g.drawVerticalLine ((int) (bx - 10.0f), 40.0f, 64.0f + D);
    g.drawVerticalLine ((int) (bx + 10.0f), 40.0f, 64.0f + D);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff6a4428), 0.0f, 40.0f, juce::Colour (0xff3a2414), 0.0f,
                                             64.0f + D, false));
    g.fillRoundedRectangle (bx + 13.0f, 40.0f, 7.0f, D + 24.0f, 3.0f);

    // The contact scale under the strings.
    const int ys = (int) (h - 32.0f);
    g.setColour (juce::Colour (0x40d8a660));
    // The scale runs from contact 0 to contact 1, that is from 0.42 to 0.94 of the width.
    g.drawHorizontalLine (ys, 56.0f + fingerboardEnd * W, 56.0f + 0.94f * W);
    g.setColour (juce::Colour (0xffd8a660));
    g.fillEllipse (bx - 3.5f, h - 35.5f, 7.0f, 7.0f);

    const auto scaleWord = [&] (const char* text, float boxX, bool lit)
    {
        gui::drawText (g, text, R (boxX, (float) ys + 8.0f, 80.0f, 14.0f), font (9.5f, 1), lit ? 0xffd8a660 : 0xff9c8a74,
                       juce::Justification::centred);
    };
    // SUL TASTO starts at the fingerboard end, NORMAL is centred on 0.68 (contact 0.5) and PONT on
    // the bridge end; each word lights for its part of the range, split at 0.4 and 0.6.
    scaleWord ("SUL TASTO", (float) (int) (56.0f + fingerboardEnd * W) - 1.0f, contact < 0.4f);
    scaleWord ("NORMAL", (float) (int) (56.0f + 0.68f * W) - 40.0f, contact >= 0.4f && contact <= 0.6f);
    scaleWord ("PONT", (float) (int) (56.0f + 0.94f * W) - 40.0f, contact > 0.6f);

    gui::drawText (g, "S T R I N G S", R (0.0f, 14.0f, w, 18.0f), font (12.0f, 1), 0xe0e9dcc8,
                   juce::Justification::centred);

    if (const auto caption = captionFor (active); caption.isNotEmpty())
    {
        // The note name in gold, the rest in the quieter colour.
        const auto noteName = caption.upToFirstOccurrenceOf (" ", false, false);
        // The split at the first space takes the note name, such as "A4", for the gold part.
        juce::AttributedString text;
        text.append (noteName, font (12.0f, 2), juce::Colour (0xffd8a660));
        text.append (caption.substring (noteName.length()), font (11.0f, 1), juce::Colour (0xff9c8a74));
        text.setJustification (juce::Justification::centredRight);
        // Drawn into the right half of the title line, from 60 pixels past the centre to 18 pixels
        // from the edge.
        text.draw (g, R (w / 2.0f + 60.0f, 14.0f, w / 2.0f - 78.0f, 18.0f));
    }
}

} // namespace tovalin
