/*
 * Provides the editor's look-and-feel. The constructor fills JUCE's colour table, and each
 * override either draws the violin's own widget or, for components without a style property, hands
 * over to LookAndFeel_V4. Each component chooses a variant through its property set: "pill"
 * changes a text button's background and font, and "slim" changes a linear slider's track and
 * thumb. Popup menus get a non-opaque window with a rounded background, their own items,
 * separators and section headers. Rotary sliders are drawn as an arc with tick dots around a
 * shaded knob, and no drawing state is kept between calls.
 */
#include "editor/ViolinLook.h"

#include "editor/Fonts.h"

#include <cmath>

namespace tovalin
{
namespace
{
// Only the presence of the property is tested and its value is never read, so a property set to
// false still selects the variant.
bool hasStyle (const juce::Component& component, const char* property)
{
    return component.getProperties().contains (property);
}

// This follows JUCE's rotary angle convention, so the dots and pointer placed with it line up with
// arcs from Path::addCentredArc at the same angle; e.g. angle pi/2 gives (cx + radius, cy), the
// right-hand side.
juce::Point<float> onCircle (float cx, float cy, float radius, float angle)
{
    // Angle 0 points up and grows clockwise.
    return { cx + radius * std::sin (angle), cy - radius * std::cos (angle) };
}

// Turns a centre and radius into the bounding box that fillEllipse expects.
void fillCircle (juce::Graphics& g, float cx, float cy, float radius)
{
    g.fillEllipse (cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
}
} // namespace

// These entries sit in the look-and-feel's own table, so every component using this look picks
// them up unless it sets its own; the fully transparent entries hide outlines and plain
// text-button fills.
ViolinLook::ViolinLook()
{
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xffd8a660));
    setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffe9dcc8));
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::BubbleComponent::backgroundColourId, juce::Colour (0xff362d28));
    setColour (juce::BubbleComponent::outlineColourId, juce::Colour (0x80d8a660));
    setColour (juce::Label::textColourId, juce::Colour (0xff9c8a74));
    setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff221913));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xffe9dcc8));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0x59d8a660));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffd8a660));
    setColour (juce::ComboBox::focusedOutlineColourId, juce::Colour (0xffd8a660));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff221913));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffe9dcc8));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0x59d8a660));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00000000));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe9dcc8));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffd8a660));
}

//==============================================================================
void ViolinLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                       bool highlighted, bool down)
{
    // Buttons without the property keep the stock V4 background, with its hover and pressed
    // shading.
    if (! hasStyle (button, "pill"))
    {
        juce::LookAndFeel_V4::drawButtonBackground (g, button, backgroundColour, highlighted, down);
        return;
    }

    // A pill shows its toggle state only: pressing draws nothing of its own.
    const float w = (float) juce::jmax (button.getWidth() - 1, 0);
    // Width and height are inset by one pixel and the rectangle starts at 0.5, which puts the
    // one-pixel outline on pixel centres; jmax keeps an empty button from giving a negative size.
    const float h = (float) juce::jmax (button.getHeight() - 1, 0);
    const juce::Rectangle<float> r (0.5f, 0.5f, w, h);
    // A corner of half the height makes the ends fully round; e.g. a 24-pixel button gives h = 23
    // and corner 11.5.
    const float corner = h / 2.0f;
    const bool on = button.getToggleState();

    // The toggled-on state wins over hover, and a hovered off pill gets a darker fill than a
    // resting one.
    g.setColour (juce::Colour (on ? 0x3dd8a660u : highlighted ? 0x73000000u : 0x4c000000u));
    g.fillRoundedRectangle (r, corner);

    g.setColour (juce::Colour (on ? 0xffd8a660u : highlighted ? 0x80d8a660u : 0x4cd8a660u));
    // The on state also draws a heavier 1.3-pixel outline.
    g.drawRoundedRectangle (r, corner, on ? 1.3f : 1.0f);
}

juce::Font ViolinLook::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // Pills use a fixed 12.5-point font whatever buttonHeight is; other text buttons keep the V4
    // font derived from the height.
    if (hasStyle (button, "pill"))
        return font (12.5f, 1);

    return juce::LookAndFeel_V4::getTextButtonFont (button, buttonHeight);
}

//==============================================================================
void ViolinLook::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The half-pixel inset keeps the 1-pixel border on pixel centres; the 9-pixel rounded shape
    // relies on preparePopupMenuWindow making the window non-opaque, so the corners outside it are
    // not filled.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));

    g.setColour (juce::Colour (0xff1f1a16));
    g.fillRoundedRectangle (r, 9.0f);
    g.setColour (juce::Colour (0x66d8a660));
    g.drawRoundedRectangle (r, 9.0f, 1.0f);
}

void ViolinLook::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                    bool isActive, bool isHighlighted, bool isTicked, bool /*hasSubMenu*/,
                                    const juce::String& text, const juce::String& shortcutKeyText,
                                    const juce::Drawable* /*icon*/, const juce::Colour* /*textColour*/)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    // A separator is a single 1-pixel line across the middle of its row, inset 10 pixels at each
    // side, and no text is drawn.
    if (isSeparator)
    {
        g.setColour (juce::Colour (0x2ed8a660));
        g.fillRect (x + 10, y + h / 2, w - 20, 1);
        return;
    }

    // Disabled items get no highlight even when hovered.
    if (isActive && isHighlighted)
    {
        g.setColour (juce::Colour (0x38d8a660));
        g.fillRoundedRectangle (juce::Rectangle<int> (x + 3, y + 1, juce::jmax (w - 6, 0), juce::jmax (h - 2, 0)).toFloat(),
                                6.0f);
    }

    // Ticked items take a different text colour and the face given by font's second argument;
    // inactive items keep their colour at alpha 0x66, about 40 percent.
    const auto colour = juce::Colour (isTicked ? 0xffd8a660u : 0xffe9dcc8u).withAlpha ((juce::uint8) (isActive ? 0xff : 0x66));
    // Text is inset 14 pixels from both sides, and the shortcut key text shares this area,
    // right-aligned.
    const juce::Rectangle<int> textArea (x + 14, y, juce::jmax (w - 28, 0), h);

    g.setColour (colour);
    g.setFont (isTicked ? font (14.0f, 2) : font (14.0f, 1));
    g.drawText (text, textArea, juce::Justification::centredLeft, true);

    // The tick is a 5-pixel dot centred vertically near the right edge, not a check mark.
    if (isTicked)
        g.fillEllipse ((float) (x + w - 18), (float) y + (float) h / 2.0f - 2.5f, 5.0f, 5.0f);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setColour (juce::Colour (0xff9c8a74));
        g.drawText (shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }
}

void ViolinLook::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                             const juce::String& sectionName)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    g.setColour (juce::Colour (0xccd8a660));
    g.setFont (font (10.5f, 2));
    // Section names are upper-cased and drawn below a 6-pixel gap at the top; jmax (h, 6) keeps
    // the text height from going negative in rows under 6 pixels tall.
    g.drawText (sectionName.toUpperCase(), juce::Rectangle<int> (x + 12, y + 6, juce::jmax (w - 24, 0), juce::jmax (h, 6) - 6),
                juce::Justification::centredLeft, true);

    g.setColour (juce::Colour (0x2ed8a660));
    // A line along the header's bottom pixel row separates it from the items that follow.
    g.fillRect (x + 10, y + h - 1, w - 20, 1);
}

juce::Font ViolinLook::getPopupMenuFont()
{
    return font (14.0f, 1);
}

void ViolinLook::preparePopupMenuWindow (juce::Component& window)
{
    // The rounded corners show what lies behind the menu.
    window.setOpaque (false);
}

int ViolinLook::getPopupMenuBorderSize()
{
    // Items are laid out this many pixels in from the window edge, inside the rounded background.
    return 7;
}

juce::Font ViolinLook::getComboBoxFont (juce::ComboBox&)
{
    return font (14.0f, 1);
}

//==============================================================================
void ViolinLook::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const float fx = (float) x;
    const float fw = (float) width;
    const float cy = (float) y + (float) height * 0.5f;

    // The slim variant is a 3-pixel track inset 8 pixels at each end, with a 14-pixel round thumb.
    if (hasStyle (slider, "slim"))
    {
        g.setColour (juce::Colour (0xff5b5450));
        g.fillRoundedRectangle (fx + 8.0f, cy - 1.5f, fw - 16.0f, 3.0f, 1.5f);

        g.setColour (juce::Colour (0xffd8a660));
        // The filled part runs from the track start to the thumb; jmax keeps at least a 3-pixel
        // stub so its round end still shows at the minimum, e.g. a thumb at the track start gives
        // width 3 instead of 0.
        g.fillRoundedRectangle (fx + 8.0f, cy - 1.5f, juce::jmax (sliderPos - (fx + 8.0f), 3.0f), 3.0f, 1.5f);

        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a3a2c), sliderPos - 7.0f, cy - 7.0f,
                                                 juce::Colour (0xff1e1610), sliderPos - 7.0f, cy + 7.0f, false));
        g.fillEllipse (sliderPos - 7.0f, cy - 7.0f, 14.0f, 14.0f);

        g.setColour (juce::Colour (0xffd8a660));
        // The outline circle has radius 6.25, so the 1.3-pixel stroke reaches 6.9 and stays within
        // the 7-pixel thumb.
        g.drawEllipse (sliderPos - 6.25f, cy - 6.25f, 12.5f, 12.5f, 1.3f);
        return;
    }

    // The default variant draws a dark 8-pixel groove inset 9 pixels, a 4-pixel track inset 11
    // pixels inside it, then the fill up to the thumb with a 4-pixel minimum.
    g.setColour (juce::Colour (0x73000000));
    g.fillRoundedRectangle (fx + 9.0f, cy - 4.0f, fw - 18.0f, 8.0f, 4.0f);

    g.setColour (juce::Colour (0xff5b5450));
    g.fillRoundedRectangle (fx + 11.0f, cy - 2.0f, fw - 22.0f, 4.0f, 2.0f);

    g.setColour (juce::Colour (0xffd8a660));
    g.fillRoundedRectangle (fx + 11.0f, cy - 2.0f, juce::jmax (sliderPos - (fx + 11.0f), 4.0f), 4.0f, 2.0f);

    g.setColour (juce::Colour (0x809c8a74));
    // Five scale dots sit under the track at 0, 25, 50, 75 and 100 percent of its length; e.g. for
    // width 222 the track is 200 pixels long and the dots are centred at x + 11, 61, 111, 161 and
    // 211.
    for (int i = 0; i < 5; ++i)
        g.fillEllipse ((fx + 11.0f) + (fw - 22.0f) * (float) i * 0.25f - 1.5f, cy + 9.0f, 3.0f, 3.0f);

    g.setColour (juce::Colour (0x80000000));
    // A shadow disc the thumb's size sits 2 pixels lower, so it shows only below the thumb.
    g.fillEllipse (sliderPos - 11.0f, cy - 9.0f, 22.0f, 22.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a3a2c), sliderPos - 11.0f, cy - 11.0f,
                                             juce::Colour (0xff1e1610), sliderPos - 11.0f, cy + 11.0f, false));
    g.fillEllipse (sliderPos - 11.0f, cy - 11.0f, 22.0f, 22.0f);

    g.setColour (juce::Colour (0xffd8a660));
    g.drawEllipse (sliderPos - 10.0f, cy - 10.0f, 20.0f, 20.0f, 1.5f);
    // A 5-pixel centre dot marks sliderPos exactly.
    g.fillEllipse (sliderPos - 2.5f, cy - 2.5f, 5.0f, 5.0f);
}

void ViolinLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float pos,
                                   float start, float end, juce::Slider&)
{
    // The knob fits a square of side s, the smaller bound after a 2-pixel margin on each side,
    // centred in the given area; every measure below scales with s.
    const float w = (float) juce::jmax (width - 4, 0);
    const float h = (float) juce::jmax (height - 4, 0);
    const float s = juce::jmin (w, h);
    const float cx = (float) x + 2.0f + w / 2.0f;
    const float cy = (float) y + 2.0f + h / 2.0f;

    // The arc radius is 0.44 s and its thickness 3 percent of s but at least 2 pixels; a
    // interpolates the value between the start and end angles, e.g. pos 0.5 with start -2.4 and
    // end 2.4 gives 0, straight up.
    const float r = 0.44f * s;
    const float t = juce::jmax (0.03f * s, 2.0f);
    const float a = start + pos * (end - start);

    // Strokes from the start angle to the given one with rounded caps, so the same helper draws
    // both the full background arc and the value arc.
    const auto strokeArc = [&] (float to, float thickness, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, r, r, 0.0f, start, to, true);
        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    // The thinner background arc goes first, so the value arc is drawn over it.
    strokeArc (end, 0.6f * t, juce::Colour (0xff5b5450));
    strokeArc (a, t, juce::Colour (0xffd8a660));

    g.setColour (juce::Colour (0x739c8a74));
    const float dotRadius = 0.55f * t / 2.0f;
    // Eleven dots, one for each tenth of the range with both ends included, sit outside the arc at
    // radius r + 1.9 t.
    for (int i = 0; i <= 10; ++i)
    {
        const auto p = onCircle (cx, cy, r + 1.9f * t, start + (float) i * (end - start) / 10.0f);
        fillCircle (g, p.x, p.y, dotRadius);
    }

    // A knob radius of 0.33 s keeps it inside the 0.44 s arc, so the arc stays visible around it.
    const float knob = 0.33f * s;

    g.setColour (juce::Colour (0x8c000000));
    // The shadow disc is larger by 2 percent of s and shifted 3 percent of s downward.
    fillCircle (g, cx, cy + 0.03f * s, knob + 0.02f * s);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a4a3a), cx - knob, cy - knob,
                                             juce::Colour (0xff120d0a), cx + knob, cy + knob, false));
    fillCircle (g, cx, cy, knob);

    // The face diameter is 2 knob − 0.24 knob = 1.76 knob, 88 percent of the knob, which leaves a
    // 0.12 knob rim showing the outer gradient.
    const float faceDiameter = juce::jmax (2.0f * knob - 0.24f * knob, 0.0f);
    const juce::Rectangle<float> face (cx - faceDiameter / 2.0f, cy - faceDiameter / 2.0f, faceDiameter, faceDiameter);
    // The last argument makes the gradient radial, centred on the knob, with its radius the
    // distance to (cx + 0.88 knob, cy + 0.88 knob) and an extra stop at 60 percent of it.
    juce::ColourGradient faceFill (juce::Colour (0xff3a2f26), cx, cy,
                                   juce::Colour (0xff15100c), cx + 0.88f * knob, cy + 0.88f * knob, true);
    faceFill.addColour (0.6, juce::Colour (0xff261e18));
    g.setGradientFill (faceFill);
    g.fillEllipse (face);
    g.setColour (juce::Colour (0x0fffffff));
    g.drawEllipse (face, 1.0f);

    // The pointer runs along angle a from 0.25 to 0.82 of the knob radius, so it stays on the face
    // and points the same way as the end of the value arc.
    const auto inner = onCircle (cx, cy, 0.25f * knob, a);
    const auto outer = onCircle (cx, cy, 0.82f * knob, a);
    g.setColour (juce::Colour (0xffe9dcc8));
    // The line width scales with s but never drops below 1.5 pixels.
    g.drawLine ({ inner, outer }, juce::jmax (0.018f * s, 1.5f));
}

} // namespace tovalin
