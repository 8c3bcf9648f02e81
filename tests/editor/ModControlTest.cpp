#include "LiveControlsSupport.h"

#include <gtest/gtest.h>

using namespace tovalin;
using test::Mouse;
using test::PlayingEditor;

TEST (ModControl, DragCovers104PixelsAndADoubleClickResetsOnlyOnTheBow)
{
    PlayingEditor open;
    auto& control = open.find<ModControl>();
    auto& wheel = open.parameter ("mod_wheel");
    const float h = (float) control.getHeight(); // 236: the switch strip spans y 190 to 218

    {
        test::GestureLog log (wheel);
        Mouse mouse { control };
        mouse.down (60.0f, 150.0f);
        mouse.drag (60.0f, 98.0f);
        EXPECT_FLOAT_EQ (test::plainValue (wheel), 0.5f);
        mouse.drag (60.0f, 20.0f);
        EXPECT_FLOAT_EQ (test::plainValue (wheel), 1.0f);
        mouse.up (60.0f, 20.0f);
        EXPECT_EQ (log.begins, 1);
        EXPECT_EQ (log.ends, 1);
        EXPECT_TRUE (log.valuesOutside.empty());
    }

    // Below the bow and beside the switch, or on the switch: the wheel stays.
    {
        test::GestureLog log (wheel);
        Mouse { control }.down (4.0f, h - 10.0f);
        Mouse { control }.doubleClick (60.0f, h - 30.0f);
        EXPECT_EQ (log.begins, 0);
        EXPECT_FLOAT_EQ (test::plainValue (wheel), 1.0f);
    }

    Mouse { control }.doubleClick (60.0f, 120.0f);
    EXPECT_EQ (test::plainValue (wheel), 0.0f);
    EXPECT_EQ (control.getValue(), 0.0f);
}

TEST (ModControl, SwitchSetsBowControlInOneCompleteGestureAndLeavesTheWheelAlone)
{
    PlayingEditor open;
    auto& control = open.find<ModControl>();
    auto& bowControl = open.parameter ("bow_control");
    const float y = (float) control.getHeight() - 30.0f;
    const float pressX = 12.0f + 0.43f * 100.0f, vibratoX = 12.0f + 0.45f * 100.0f; // the strip is 100 wide

    test::setPlainValue (bowControl, 0.0f);
    control.timerCallback();

    const struct
    {
        float hostChoice; // set before the click; -1: none
        float x;
        float expected;
    } clicks[] = {
        { -1.0f, pressX, 6.0f },   // PRESS: Mod Wheel Pressure
        { -1.0f, vibratoX, 0.0f }, // VIBRATO: back to MPE Pressure, the last other choice seen
        { 4.0f, pressX, 6.0f },
        { -1.0f, vibratoX, 4.0f }, // Expression, seen by the timer
        { 2.0f, vibratoX, 4.0f },  // from Mod Wheel too; Mod Wheel is no "other" choice
    };

    test::GestureLog wheelLog (open.parameter ("mod_wheel"));

    for (const auto& click : clicks)
    {
        if (click.hostChoice >= 0.0f)
        {
            test::setPlainValue (bowControl, click.hostChoice);
            control.timerCallback();
        }

        test::GestureLog log (bowControl);
        Mouse mouse { control };
        mouse.down (click.x, y);
        mouse.up (click.x, y);
        EXPECT_EQ (log.begins, 1);
        EXPECT_EQ (log.ends, 1);
        EXPECT_EQ (log.valuesInGestures, std::vector<float> { click.expected }) << click.x;
        EXPECT_TRUE (log.valuesOutside.empty());
        EXPECT_EQ (test::plainValue (bowControl), click.expected);
    }

    EXPECT_EQ (wheelLog.begins, 0);
    EXPECT_TRUE (wheelLog.valuesInGestures.empty() && wheelLog.valuesOutside.empty());
}

TEST (ModControl, TrailKeepsRepaintingUntilTheWholeHistoryHasCaughtUp)
{
    PlayingEditor open;
    auto& control = open.find<ModControl>();
    auto& repaints = test::RepaintCounter::attachTo (control);

    open.runBlock();
    for (int i = 0; i < ModControl::historySize; ++i)
        control.timerCallback();

    const int resting = repaints.count();
    control.timerCallback();
    EXPECT_EQ (repaints.count(), resting) << "a resting control does not repaint";

    // The wheel jumps to the top: every tick repaints until the oldest
    // remembered position is the top too, then the control rests again.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    open.runBlock (midi);

    int ticksRepainting = 0;
    for (int i = 0; i < 2 * ModControl::historySize; ++i)
    {
        const int before = repaints.count();
        control.timerCallback();
        if (repaints.count() > before)
            ++ticksRepainting;
        else
            break;
    }

    EXPECT_EQ (ticksRepainting, ModControl::historySize);
    EXPECT_EQ (control.getValue(), 1.0f);
}
