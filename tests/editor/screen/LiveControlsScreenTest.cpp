#include "ScreenTestSupport.h"
#include "editor/LiveControlsSupport.h"

#include <gtest/gtest.h>

using namespace tovalin;

// The live controls in a real window while the instrument plays: notes held,
// both wheels moved by MIDI, the mod wheel pressing the bow. The pictures are
// saved for a person to look at; the colour of a held key is probed.
TEST (LiveControlsOnScreen, ShowHeldNotesAndMovedWheelsAtEveryScale)
{
    for (const float scale : { 0.75f, 1.0f, 2.0f })
    {
        test::PlayingEditor open ([scale] (TovalinViolinProcessor& p)
        {
            p.setEditorScale (scale);
            test::setPlainValue (*p.getParameterTree().getParameter ("bow_control"), 6.0f);
            test::setPlainValue (*p.getParameterTree().getParameter ("string"), 2.0f);
        });
        auto& editor = *open.editor;

        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 8192 + 4096), 0);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 0);
        open.runBlock (midi);
        for (const int note : { 62, 64, 69 })
            open.processor->pushKeyboardNote (note, 0.8f);

        editor.setOpaque (true);
        editor.addToDesktop (0);
        editor.setTopLeftPosition (0, 0);
        editor.setVisible (true);
        editor.toFront (false);

        // Audio keeps running between the editor's timer ticks.
        for (int i = 0; i < 40; ++i)
        {
            open.runBlock();
            test::pumpMessages (15);
        }

        const auto file = test::screenshotFolder().getChildFile ("live-controls-" + juce::String (scale, 2) + ".png");
        const auto image = test::grabWindow (editor, file);
        ASSERT_TRUE (image.isValid()) << file.getFullPathName();

        // The held E4, a white key, in the held-note red over white.
        auto& keyboard = open.find<RangeKeyboard>();
        const float x = (float) keyboard.getX() + keyboard.getKeyStartPosition (64) + 0.5f * keyboard.getKeyWidth();
        const auto held = test::pixelAt (image, x, (float) keyboard.getY() + 66.0f, scale);
        const auto expected = juce::Colours::white.overlaidWith (juce::Colour (0xcc8e2a35));
        EXPECT_NEAR (held.getRed(), expected.getRed(), 4) << scale;
        EXPECT_NEAR (held.getGreen(), expected.getGreen(), 4) << scale;
        EXPECT_NEAR (held.getBlue(), expected.getBlue(), 4) << scale;

        editor.removeFromDesktop();
    }
}
