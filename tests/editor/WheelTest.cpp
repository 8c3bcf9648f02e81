/*
 * Tests the pitch-bend and mod wheels on a playing editor: how drags and double-clicks map to
 * parameter values and host gestures, how a wheel shows incoming MIDI without changing its
 * parameter, the captions it draws, and the rule gui::WheelFollower uses to choose which value to
 * show. test::GestureLog records gesture begins and ends and the values sent inside and outside
 * gestures, while Mouse drives presses and drags in wheel-local coordinates. The tests call
 * timerCallback after changing a parameter or running a block, so values and captions are read
 * after a tick.
 */
#include "LiveControlsSupport.h"

#include <gtest/gtest.h>

using namespace tovalin;
using test::Mouse;
using test::PlayingEditor;

namespace
{
// The wheel with this title must be on the page, since the result is dereferenced as it is.
Wheel& wheelTitled (test::OpenEditor& open, const char* title)
{
    return *test::findChild<Wheel> (open.page(), [title] (Wheel& w) { return w.getTitle() == title; });
}

// One message at sample 0, ready for runBlock.
juce::MidiBuffer midiOf (const juce::MidiMessage& message)
{
    juce::MidiBuffer midi;
    midi.addEvent (message, 0);
    return midi;
}
} // namespace

TEST (Wheels, DragsSetTheParameterAndOnlyThePitchWheelSpringsBackWithinTheGesture)
{
    PlayingEditor open;

    // Both wheels cover their whole range over 104 pixels of drag, upward raising the value: pitch
    // spans -1 to 1 at 52 pixels a unit, so 26 pixels up from 0 gives 0.5, while mod spans 0 to 1,
    // so 52 pixels up gives 0.5. Drags beyond either end hold at the limit.
    const struct
    {
        const char* wheel;
        float start;
        float dy; // downward positive
        // After release the pitch wheel is back at 0, while the mod wheel keeps the value it was
        // dragged to.
        float whileDragged, afterRelease;
    } cases[] = {
        { "Pitch Bend", 0.0f, -26.0f, 0.5f, 0.0f },
        { "Pitch Bend", 0.0f, 52.0f, -1.0f, 0.0f },
        { "Pitch Bend", 0.0f, 90.0f, -1.0f, 0.0f },   // held at the bottom
        { "Pitch Bend", 0.5f, -104.0f, 1.0f, 0.0f },  // and at the top
        { "Mod Wheel", 0.0f, -52.0f, 0.5f, 0.5f },
        { "Mod Wheel", 0.25f, -104.0f, 1.0f, 1.0f },
        { "Mod Wheel", 0.75f, 300.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto& wheel = wheelTitled (open, c.wheel);
        auto& parameter = open.parameter (juce::String (c.wheel) == "Pitch Bend" ? "pitch_bend" : "mod_wheel");
        test::setPlainValue (parameter, c.start);
        // A tick makes the wheel take up the value just set, which the assertion confirms before
        // any drag.
        wheel.timerCallback();
        ASSERT_FLOAT_EQ (wheel.getValue(), c.start) << c.wheel;

        test::GestureLog log (parameter);
        Mouse mouse { wheel };
        // The value moves by the drag's offset from this press point, not by where the press
        // lands.
        mouse.down (24.0f, 30.0f);
        mouse.drag (24.0f, 30.0f + c.dy);
        EXPECT_NEAR (test::plainValue (parameter), c.whileDragged, 1.0e-6f) << c.wheel << " " << c.dy;
        EXPECT_NEAR (wheel.getValue(), c.whileDragged, 1.0e-6f);

        mouse.up (24.0f, 30.0f + c.dy);
        EXPECT_NEAR (test::plainValue (parameter), c.afterRelease, 1.0e-6f) << c.wheel << " " << c.dy;
        EXPECT_EQ (log.begins, 1);
        EXPECT_EQ (log.ends, 1);
        EXPECT_TRUE (log.valuesOutside.empty()) << "every value is sent inside the gesture";
        ASSERT_FALSE (log.valuesInGestures.empty());
        // The last value sent inside the gesture is the one after release, so the pitch wheel's
        // return to 0 is sent before the gesture ends.
        EXPECT_NEAR (log.valuesInGestures.back(), c.afterRelease, 1.0e-6f);
    }
}

TEST (Wheels, DoubleClickZeroesTheWheelInAGestureOfItsOwnAfterBothClicks)
{
    PlayingEditor open;

    // The double-click arrives after the second release: each click is a
    // gesture of its own, and so is the reset when it changes the value. The
    // pitch wheel's first release has already brought it back to the middle.
    const struct
    {
        const char* wheel;
        const char* id;
        float start;
        // Mod: two click gestures plus the reset makes 3. Pitch: the first release already sets 0,
        // so the reset changes nothing and adds no gesture.
        int gestures;
    } cases[] = {
        { "Mod Wheel", "mod_wheel", 0.7f, 3 },
        { "Pitch Bend", "pitch_bend", -0.6f, 2 },
    };

    for (const auto& c : cases)
    {
        auto& wheel = wheelTitled (open, c.wheel);
        auto& parameter = open.parameter (c.id);
        test::setPlainValue (parameter, c.start);
        wheel.timerCallback();

        test::GestureLog log (parameter);
        Mouse { wheel }.doubleClick (24.0f, 30.0f);
        EXPECT_EQ (test::plainValue (parameter), 0.0f) << c.wheel;
        EXPECT_EQ (wheel.getValue(), 0.0f) << c.wheel;
        EXPECT_EQ (log.begins, c.gestures) << c.wheel;
        EXPECT_EQ (log.ends, c.gestures) << c.wheel;
        EXPECT_FALSE (log.inGesture) << c.wheel;
        EXPECT_TRUE (log.valuesOutside.empty()) << c.wheel;
        // Clicks without a drag send nothing, so the only value sent is the single 0, from the mod
        // reset or from the pitch wheel's first release.
        EXPECT_EQ (log.valuesInGestures, std::vector<float> { 0.0f }) << c.wheel;
    }

    // Without a press (as an accessibility client may send it): one complete gesture.
    auto& wheel = wheelTitled (open, "Mod Wheel");
    auto& parameter = open.parameter ("mod_wheel");
    test::setPlainValue (parameter, 0.7f);
    wheel.timerCallback();
    test::GestureLog log (parameter);
    // Only mouseDoubleClick is called, with a click count of 2 and no down or up before it.
    wheel.mouseDoubleClick (Mouse { wheel }.event (24.0f, 30.0f, 2, false));
    EXPECT_EQ (test::plainValue (parameter), 0.0f);
    EXPECT_EQ (log.begins, 1);
    EXPECT_EQ (log.ends, 1);
    EXPECT_EQ (log.valuesInGestures, std::vector<float> { 0.0f });
}

TEST (Wheels, ShowIncomingMidiAndKeepTheUsersValueWhileNoAudioRuns)
{
    PlayingEditor open;
    auto& pitch = wheelTitled (open, "Pitch Bend");
    auto& mod = wheelTitled (open, "Mod Wheel");
    auto& modControl = open.find<ModControl>();
    const auto tick = [&]
    {
        pitch.timerCallback();
        mod.timerCallback();
        modControl.timerCallback();
    };

    // An empty block and a tick first bring the live values to rest.
    open.runBlock();
    tick();

    // MIDI moves the wheels without touching their parameters.
    auto midi = midiOf (juce::MidiMessage::pitchWheel (1, 12288));
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 1);
    open.runBlock (midi);
    tick();
    EXPECT_NEAR (pitch.getValue(), 0.5f, 1.0e-3f);
    EXPECT_NEAR (mod.getValue(), 1.0f, 1.0e-6f);
    EXPECT_NEAR (modControl.getValue(), 1.0f, 1.0e-6f);
    // Both parameters stay at 0, so incoming MIDI shows only on the wheels.
    EXPECT_EQ (test::plainValue (open.parameter ("pitch_bend")), 0.0f);
    EXPECT_EQ (test::plainValue (open.parameter ("mod_wheel")), 0.0f);

    // Audio stops; the user moves the mod wheel down and lets go. The live
    // value still says 1, but the instrument will use what the user set.
    Mouse mouse { mod };
    // A 52-pixel drag down moves mod from the shown 1 to 0.5; with no block running, the parameter
    // is the value that last moved, so the ticks show it.
    mouse.down (24.0f, 30.0f);
    mouse.drag (24.0f, 82.0f);
    mouse.up (24.0f, 82.0f);
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_FLOAT_EQ (mod.getValue(), 0.5f);
    EXPECT_FLOAT_EQ (modControl.getValue(), 0.5f) << "the other control of the same parameter agrees";

    // A second drag starts where the first ended.
    mouse.down (24.0f, 60.0f);
    mouse.drag (24.0f, 8.0f);
    mouse.up (24.0f, 8.0f);
    tick();
    EXPECT_FLOAT_EQ (mod.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (test::plainValue (open.parameter ("mod_wheel")), 1.0f);

    // A press on the pitch wheel that moves nothing leaves the bend that
    // MIDI set, which the instrument still uses.
    Mouse { pitch }.down (24.0f, 30.0f);
    Mouse { pitch }.up (24.0f, 30.0f);
    tick();
    EXPECT_NEAR (pitch.getValue(), 0.5f, 1.0e-3f);

    // Audio runs again: the live values take over once they move.
    open.runBlock (midiOf (juce::MidiMessage::controllerEvent (1, 1, 0)));
    tick();
    EXPECT_EQ (mod.getValue(), 0.0f);
    EXPECT_EQ (modControl.getValue(), 0.0f);
}

TEST (Wheels, CaptionsFollowTheBendRangeAndTheBowControlWhileTheWheelsRest)
{
    PlayingEditor open;
    auto& pitch = wheelTitled (open, "Pitch Bend");
    auto& mod = wheelTitled (open, "Mod Wheel");

    const struct
    {
        float bendRange, bend;
        const char* caption;
    } pitchCases[] = {
        { 2.0f, 0.5f, "+1.0 st" }, { 2.0f, -0.01f, "0 st" }, { 2.0f, -0.5f, "-1.0 st" },
        { 12.0f, 1.0f, "+12.0 st" }, { 0.0f, 1.0f, "0 st" }, { 7.0f, -0.02f, "-0.1 st" },
    };

    // The caption is the bend times the bend range in semitones, with a sign and one decimal;
    // values that round to zero, such as 2 x -0.01 or any bend at range 0, read "0 st", while 7 x
    // -0.02 = -0.14 reads "-0.1 st".
    for (const auto& c : pitchCases)
    {
        test::setPlainValue (open.parameter ("bend_range"), c.bendRange);
        test::setPlainValue (open.parameter ("pitch_bend"), c.bend);
        pitch.timerCallback();
        EXPECT_EQ (pitch.getCaption(), c.caption) << c.bendRange << " " << c.bend;
    }

    // A new bend range alone repaints the resting wheel on the next tick.
    auto& repaints = test::RepaintCounter::attachTo (pitch);
    pitch.timerCallback();
    const int before = repaints.count();
    // With the bend at -0.02 from the last case, range 12 gives -0.24, shown as "-0.2 st"; only
    // the range changed, yet the tick must repaint.
    test::setPlainValue (open.parameter ("bend_range"), 12.0f);
    pitch.timerCallback();
    EXPECT_GT (repaints.count(), before);
    EXPECT_EQ (pitch.getCaption(), "-0.2 st");

    const struct
    {
        float bowControl;
        const char* caption;
    } modCases[] = { { 2.0f, "BOW" }, { 6.0f, "PRESSURE" }, { 0.0f, "VIBRATO" }, { 5.0f, "VIBRATO" } };

    auto& modRepaints = test::RepaintCounter::attachTo (mod);
    // Bow control 2 reads BOW, 6 PRESSURE, 0 and 5 VIBRATO; each change must repaint, even from 0
    // to 5 where the caption stays the same.
    for (const auto& c : modCases)
    {
        const int count = modRepaints.count();
        test::setPlainValue (open.parameter ("bow_control"), c.bowControl);
        mod.timerCallback();
        EXPECT_EQ (mod.getCaption(), c.caption);
        EXPECT_GT (modRepaints.count(), count) << c.caption;
    }
}

TEST (Wheels, ShowWhicheverOfTheParameterAndTheLiveValueMovedLast)
{
    gui::WheelFollower follower (0.0f, 0.0f);

    // Each row is one call in order, so the previous call's values decide: a value that changed
    // since then is shown, and when both change the live value wins. A parameter change stays
    // shown until the live value moves, even to the same number.
    const struct
    {
        float parameter, live, shown;
        const char* what;
    } ticks[] = {
        { 0.0f, 0.0f, 0.0f, "at rest" },
        { 0.5f, 0.0f, 0.5f, "the parameter moved and no block took it up" },
        { 0.5f, 0.0f, 0.5f, "still no block" },
        { 0.5f, 0.5f, 0.5f, "a block took it up" },
        { 0.5f, 0.9f, 0.9f, "MIDI moved the live value" },
        { 0.5f, 0.9f, 0.9f, "nothing moved" },
        { 0.2f, 0.3f, 0.3f, "both moved: the live value is what plays" },
        { 0.2f, 0.2f, 0.2f, "and it takes the parameter up" },
    };

    for (const auto& tick : ticks)
        EXPECT_EQ (follower.next (tick.parameter, tick.live), tick.shown) << tick.what;
}
