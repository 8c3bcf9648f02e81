#include "LiveControlsSupport.h"

#include <gtest/gtest.h>

using namespace tovalin;
using test::Mouse;
using test::PlayingEditor;

namespace
{
// On the page's 434 x 236 view the bow area is W = 354 wide: the fingerboard
// end of the contact lies at x = 56 + 0.42 W, the bridge end at 56 + 0.94 W.
constexpr float W = 354.0f;
constexpr float fingerboardX = 56.0f + 0.42f * W;
constexpr float bridgeX = 56.0f + 0.94f * W;
} // namespace

TEST (StringView, APressInTheBowAreaStartsOneContactGestureAtThePressPoint)
{
    PlayingEditor open;
    auto& view = open.find<StringView>();
    auto& contact = open.parameter ("contact");

    const struct
    {
        float x;
        bool starts;
        float contactAtPress;
    } presses[] = {
        { fingerboardX, true, 0.0f },
        { fingerboardX - 30.0f, true, 0.0f },  // up to 30 pixels left of the fingerboard end
        { fingerboardX + 26.0f, true, 26.0f / (0.52f * W) },
        { bridgeX, true, 1.0f },
        { 56.0f + W - 1.0f, true, 1.0f },      // past the bridge end
        { fingerboardX - 32.0f, false, 0.0f }, // too far left: nothing
    };

    for (const auto& press : presses)
    {
        test::setPlainValue (contact, 0.5f);
        test::GestureLog log (contact);
        Mouse mouse { view };
        mouse.down (press.x, 100.0f);

        EXPECT_EQ (log.begins, press.starts ? 1 : 0) << press.x;
        EXPECT_NEAR (test::plainValue (contact), press.starts ? press.contactAtPress : 0.5f, 0.005f) << press.x;

        // Dragging anywhere, even beyond the view, stays in the same gesture.
        mouse.drag (press.x + 500.0f, 300.0f);
        mouse.drag (-100.0f, 0.0f);
        mouse.up (-100.0f, 0.0f);
        EXPECT_EQ (log.begins, log.ends);
        EXPECT_LE (log.begins, 1);
        EXPECT_TRUE (log.valuesOutside.empty());
        EXPECT_EQ (test::plainValue (contact), press.starts ? 0.0f : 0.5f);
    }
}

TEST (StringView, ButtonsChooseTheStringAndADoubleClickReturnsTheContactToItsDefault)
{
    PlayingEditor open;
    auto& view = open.find<StringView>();
    auto& string = open.parameter ("string");
    auto& contact = open.parameter ("contact");
    const float h = (float) view.getHeight();
    const float D = h - 110.0f;

    const struct
    {
        float x, y;
        float expected;
    } buttons[] = {
        { 30.0f, 52.0f + 0.375f * D, 2.0f },          // D
        { 14.0f, 52.0f + 0.875f * D + 16.0f, 4.0f },  // the edge of E's band
        { 5.0f, h - 30.0f, 0.0f },                    // Auto
        { 46.0f, 52.0f + 0.125f * D - 16.0f, 1.0f },  // G
    };

    for (const auto& button : buttons)
    {
        test::GestureLog log (string);
        Mouse { view }.down (button.x, button.y);
        EXPECT_EQ (log.begins, 1);
        EXPECT_EQ (log.ends, 1);
        EXPECT_EQ (log.valuesInGestures, std::vector<float> { button.expected });
    }

    // A double-click on the strings: the contact drag it starts ends at the default.
    test::setPlainValue (contact, 0.9f);
    {
        test::GestureLog log (contact);
        Mouse { view }.doubleClick (fingerboardX + 100.0f, 60.0f);
        EXPECT_EQ (test::plainValue (contact), 0.5f);
        EXPECT_EQ (log.begins, log.ends);
    }

    // On the fingerboard's far end no drag starts; the reset is a gesture of its own.
    test::setPlainValue (contact, 0.9f);
    test::GestureLog log (contact);
    Mouse { view }.doubleClick (60.0f, 60.0f);
    EXPECT_EQ (test::plainValue (contact), 0.5f);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.valuesInGestures, std::vector<float> { 0.5f });
}

TEST (StringView, ActivityRisesQuicklyFadesSlowlyAndStopsRepaintingWhenSilent)
{
    PlayingEditor open;
    auto& view = open.find<StringView>();
    auto& live = test::ProcessorAccess::live (*open.processor);
    auto& repaints = test::RepaintCounter::attachTo (view);

    live.stringLevels[1] = 0.1f; // target 0.6
    live.activeString = 1;
    live.lastNote = 62;
    live.bowDirection = -1.0f;
    view.timerCallback();
    EXPECT_NEAR (view.getLevel (1), 0.36f, 1.0e-6f);
    EXPECT_EQ (view.getCaption(), juce::String (juce::CharPointer_UTF8 ("D4  D string \xc2\xb7 down bow")));

    live.bowDirection = 1.0f;
    EXPECT_TRUE (view.getCaption().endsWith ("up bow"));

    // Silence: 12 % of the gap per tick; the caption goes at 0.02, the
    // repainting at 0.01.
    live.stringLevels[1] = 0.0f;
    float level = view.getLevel (1);
    int ticks = 0;
    while (ticks < 100)
    {
        const int before = repaints.count();
        view.timerCallback();
        ++ticks;
        EXPECT_NEAR (view.getLevel (1), 0.88f * level, 1.0e-6f);
        level = view.getLevel (1);
        EXPECT_EQ (view.getCaption().isEmpty(), level <= 0.02f) << level;

        if (repaints.count() == before)
            break;
    }

    EXPECT_LE (view.getLevel (1), 0.01f);
    EXPECT_GT (view.getLevel (1) / 0.88f, 0.01f) << "repainting stopped at the first tick at or below 0.01";
}
