#include "LiveControlsSupport.h"
#include "PictureTestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace tovalin;
using test::OpenEditor;

namespace
{
// What a window shows of the page after a change: the page as it was drawn
// before, drawn again only where the page or a child asked for a repaint.
// Where that differs from a fresh picture of the page, the window keeps
// showing something stale.
class RepaintedPage
{
public:
    explicit RepaintedPage (juce::Component& pageToWatch)
        : page (pageToWatch), shown (test::drawComponent (page)), requests (&test::RepaintCounter::attachTo (page))
    {
    }

    juce::Image before() const { return beforeChange; }

    // Draws the requested areas over what was shown; stops watching.
    juce::Image afterRepaints()
    {
        juce::RectangleList<int> dirty;
        for (const auto& area : requests->areas)
            dirty.add (area.getIntersection (page.getLocalBounds()));

        page.setCachedComponentImage (nullptr); // deletes the counter

        if (! dirty.isEmpty())
        {
            juce::Graphics g (shown);
            g.reduceClipRegion (dirty);
            page.paintEntireComponent (g, true);
        }

        return shown;
    }

private:
    juce::Component& page;
    juce::Image shown;
    const juce::Image beforeChange { shown.createCopy() };
    test::RepaintCounter* requests;
};

juce::Rectangle<int> centreOf (juce::Rectangle<float> key, float y)
{
    return { (int) key.getCentreX(), (int) y, 1, 1 };
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

std::string describe (juce::Colour c)
{
    return c.toDisplayString (true).toStdString();
}
} // namespace

// A change from the host (automation, a generic editor) reaches the page's
// controls and painted texts at once: every pixel it changes lies in an area
// that was asked to repaint, so the window never keeps an old value. Where
// the page paints a value text itself, that text changes.
TEST (PagePainting, AChangeFromTheHostRepaintsEverythingItChanges)
{
    OpenEditor open;
    auto& page = open.page();
    using R = juce::Rectangle<int>;
    const R anywhere;

    const struct
    {
        const char* id;
        float value;
        bool settingsShown;
        R valueText; // where the page writes the value, in page pixels
    } changes[] = {
        { "contact", 0.9f, false, R (0, 638, 250, 16) },
        { "vibrato", 0.8f, false, R (250, 638, 250, 16) },
        { "glide", 12.0f, false, R (500, 638, 250, 16) },
        { "reverb", 0.75f, false, R (750, 638, 250, 16) },
        { "volume", -12.0f, false, anywhere },
        { "bowing", 0.3f, false, anywhere },
        { "bow_control", 2.0f, false, anywhere },
        { "articulation", 1.0f, false, anywhere },
        { "string", 2.0f, false, anywhere },
        { "a4", 415.0f, true, R (662, 108, 286, 16) },
        { "vib_delay", 1.0f, true, R (662, 196, 286, 16) },
        { "midi_mode", 1.0f, true, anywhere },
        { "tone_test", 2.0f, true, anywhere },
        { "glide", 300.0f, true, R (500, 638, 250, 16) },
    };

    auto& settingsButton = *dynamic_cast<juce::Button*> (test::findTitled (page, "Settings"));

    for (const auto& change : changes)
    {
        if (settingsButton.getToggleState() != change.settingsShown)
            OpenEditor::click (settingsButton);

        RepaintedPage window (page);
        test::setPlainValue (open.parameter (change.id), change.value);
        const auto shown = window.afterRepaints();
        const auto fresh = test::drawComponent (page);

        const auto area = change.valueText.isEmpty() ? page.getLocalBounds() : change.valueText;
        EXPECT_GT (test::differenceBetween (window.before().getClippedImage (area), fresh.getClippedImage (area))
                       .differingPixels,
                   0)
            << change.id << ": the change shows on the page";

        const auto stale = test::differenceBetween (fresh, shown);
        EXPECT_EQ (stale.differingPixels, 0)
            << change.id << " = " << change.value << " left stale pixels within " << stale.area.toString();
    }
}

// The keyboard strip marks the key switches, the keys outside the violin's
// range, the open strings and the notes the instrument holds.
TEST (PagePainting, TheKeyboardStripMarksRangeKeySwitchesOpenStringsAndHeldNotes)
{
    OpenEditor open;
    auto& keyboard = *test::findChild<RangeKeyboard> (open.page());
    ASSERT_TRUE (keyboard.isVisible());

    const std::set<int> held { 50, 62, 63 }; // one below the range, an open string, a black key
    for (const int note : held)
        test::ProcessorAccess::live (*open.processor).heldNoteBits[note / 64] |= uint64_t (1) << (note % 64);

    const auto picture = test::drawComponent (keyboard);
    const auto pixel = [&picture] (juce::Rectangle<int> at) { return picture.getPixelAt (at.getX(), at.getY()); };

    // A white key is sampled between the black keys' ends and the open-string
    // dot, a black key in its middle; the plain keys of the range give the base.
    const auto sampleAt = [&keyboard] (int note)
    {
        const auto key = keyboard.getRectangleForKey (note);
        const bool black = juce::MidiMessage::isMidiNoteBlack (note);
        return centreOf (key, black ? key.getCentreY() : key.getY() + 56.0f);
    };
    const auto whiteKey = pixel (sampleAt (60)), blackKey = pixel (sampleAt (61));

    const juce::Colour keySwitch (0x4cd8a660), heldNote (0xcc8e2a35), openString (0xffd8a660);
    const juce::Colour outOfRangeWhite (0xb817110d), outOfRangeBlack (0x993a3632);

    for (int note = keyboard.getRangeStart(); note <= keyboard.getRangeEnd(); ++note)
    {
        const bool black = juce::MidiMessage::isMidiNoteBlack (note);
        auto expected = black ? blackKey : whiteKey;

        if (note >= 24 && note <= 26)
            expected = expected.overlaidWith (keySwitch);
        else if (note < 55)
            expected = expected.overlaidWith (black ? outOfRangeBlack : outOfRangeWhite);

        if (held.count (note) > 0)
            expected = expected.overlaidWith (heldNote);

        const auto shown = pixel (sampleAt (note));
        EXPECT_TRUE (near (shown, expected)) << "note " << note << ": " << describe (shown) << ", expected "
                                             << describe (expected);

        // The dot of an open string, centred 16 pixels above a white key's foot.
        if (! black)
        {
            const auto key = keyboard.getRectangleForKey (note);
            const bool isOpenString = note == 55 || note == 62 || note == 69 || note == 76;
            const auto dot = pixel (centreOf (key, key.getBottom() - 16.0f));
            EXPECT_EQ (near (dot, openString), isOpenString) << "note " << note << ": " << describe (dot);
        }
    }
}

// The articulation pills write their text in light cream when on, in the
// look's cream when off; the brightest pixel of a pill is its text.
TEST (PagePainting, ThePillThatIsOnWritesItsTextInLightCream)
{
    OpenEditor open;
    auto& page = open.page();
    test::setPlainValue (open.parameter ("articulation"), 1.0f);

    const struct
    {
        const char* text;
        juce::uint32 textColour;
    } pills[] = { { "Arco", 0xffe9dcc8 }, { "Pizzicato", 0xfff4e6cf }, { "Harmonics", 0xffe9dcc8 } };

    for (const auto& pill : pills)
    {
        auto* button = test::findButton (page, pill.text);
        ASSERT_NE (button, nullptr);

        // Drawn four times larger, so that the letters' stems fill whole pixels.
        const auto picture = test::drawComponent (page, button->getBounds(), 4.0f);
        juce::Colour brightest;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (picture.getPixelAt (x, y).getPerceivedBrightness() > brightest.getPerceivedBrightness())
                    brightest = picture.getPixelAt (x, y);

        EXPECT_TRUE (near (brightest, juce::Colour (pill.textColour))) << pill.text << ": " << describe (brightest);
    }
}
