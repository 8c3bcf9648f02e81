/*
 * Tests how the computer keyboard, the on-screen keyboard, the held-notes guard and the editor
 * page turn key and mouse input into notes the processor holds. The fixture points a
 * ComputerKeyboard at a MidiKeyboardState and replaces its key query with a lookup in a set the
 * tests edit. setKey changes that set and polls, so notes appear in the state at once. runBlock
 * then lets the processor take them, and the tests read either the state (what was sent) or the
 * instrument's held notes and velocities.
 */
#include "LiveControlsSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace tovalin;

namespace
{
// The keys the tests hold down, in place of the real keyboard.
std::set<int> keysDown;

// keys.isKeyDown is pointed here in SetUp, so updateKeys sees exactly what keysDown holds and
// nothing from the machine's real keyboard.
bool isKeyDownProbe (int keyCode)
{
    return keysDown.count (keyCode) > 0;
}

// The instrument with the editor's keyboard path in front of it: a keyboard
// state, the on-screen keyboard that forwards its notes to the processor's
// queue, and the computer keyboard playing into that state.
class KeyboardPlaying : public ::testing::Test
{
protected:
    // Members initialise in declaration order, so the data folder must come before the processor
    // made in it, and the processor and state must come before onScreen, which is built from both.
    test::TemporaryDataFolder data;
    std::unique_ptr<TovalinViolinProcessor> processor = test::makeProcessor (data.folder);
    juce::MidiKeyboardState state;
    RangeKeyboard onScreen { *processor, state };
    ComputerKeyboard keys;

    void SetUp() override
    {
        // keysDown lives at namespace scope and outlives each test, so a key left down by one test
        // would otherwise still be down in the next.
        keysDown.clear();
        keys.state = &state;
        keys.isKeyDown = &isKeyDownProbe;
        // With the linear curve the held velocity follows the played one directly: 0.63 becomes
        // roundToInt (0.63 × 127 = 80.01) = 80.
        test::setPlainValue (*processor->getParameterTree().getParameter ("vel_curve"), 0.0f); // linear
        // Prepared at the same 256-sample block size that runBlock uses.
        processor->prepareToPlay (48000.0, 256);
    }

    // currentModifiers is static and CtrlBlocksKeysAndAltOnlyTheirKeyPress sets it, so it is
    // cleared to keep later tests free of a held Ctrl or Alt.
    void TearDown() override { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }

    void setKey (char key, bool down)
    {
        if (down)
            keysDown.insert (key);
        else
            keysDown.erase (key);
        // Key changes count only when updateKeys polls, so polling here makes each setKey take
        // effect immediately.
        keys.updateKeys();
    }

    // Lets the audio thread take the queued notes.
    void runBlock()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    int heldVelocity (int note) const { return test::heldVelocity (*processor, note); }
    bool held (int note) const { return test::isHeld (*processor, note); }
};
} // namespace

TEST_F (KeyboardPlaying, EveryPlayingKeyReachesTheInstrumentAsItsNoteAtTheSelectedVelocity)
{
    // At the starting octave 4, key i sounds 60 + i. The starting velocity step gives 100.
    for (int i = 0; i < ComputerKeyboard::numKeys; ++i)
    {
        const char key = ComputerKeyboard::keys[i];
        setKey (key, true);
        runBlock();
        EXPECT_EQ (heldVelocity (60 + i), 100) << key;
        EXPECT_TRUE (held (60 + i)) << key;

        setKey (key, false);
        runBlock();
        EXPECT_FALSE (held (60 + i)) << key;
    }

    const struct
    {
        uint64_t step;
        int velocity;
    } steps[] = { { 0, 1 }, { 3, 60 }, { 6, 127 } };

    for (const auto& s : steps)
    {
        // Sets the step directly instead of pressing keys. Step 0 plays velocity 1 and step 6
        // plays 127, so the steps span the MIDI range.
        keys.velocityStep = s.step;
        setKey ('h', true);
        runBlock();
        EXPECT_EQ (heldVelocity (69), s.velocity);
        setKey ('h', false);
        runBlock();
    }
}

TEST_F (KeyboardPlaying, OctaveAndVelocityKeysStopAtTheirLimitsAndStillClaimTheKey)
{
    const struct
    {
        char key;
        int presses;
        int32_t octave;
        uint64_t velocityStep;
    } runs[] = {
        { 'z', 6, 0, 5 }, { 'x', 12, 9, 5 }, { 'c', 8, 9, 0 }, { 'v', 9, 9, 6 }, { 'Z', 1, 8, 6 },
    };

    // The runs share one keyboard and each starts where the last ended. For example, z from octave
    // 4 reaches 0 after four presses, and the other two stay at 0. x then needs nine of its twelve
    // presses to reach 9. c takes the step from 5 to 0, and v takes it to 6. Every press, even one
    // at a limit, still reports settingChanged.
    for (const auto& run : runs)
    {
        for (int i = 0; i < run.presses; ++i)
            EXPECT_EQ (keys.keyPressed (juce::KeyPress (run.key)), ComputerKeyboard::KeyUse::settingChanged);

        EXPECT_EQ (keys.octave, run.octave) << run.key;
        EXPECT_EQ (keys.velocityStep, run.velocityStep) << run.key;
    }

    // At octave 9, a to g play 120 to 127; the keys above play nothing until released.
    keys.octave = 9;
    // With the octave set to 9, the notes start at 120. g at index 7 sounds 127, and y at index 8
    // would be 128, past MIDI. So no note is stored for y, but keyDown still records that it is
    // down.
    setKey ('g', true);
    setKey ('y', true);
    EXPECT_TRUE (state.isNoteOn (1, 127));
    EXPECT_EQ (keys.heldNotes[7], 127);
    EXPECT_EQ (keys.heldNotes[8], -1);
    EXPECT_TRUE (keys.keyDown[8]);
    setKey ('y', false);
    EXPECT_FALSE (keys.keyDown[8]);
}

TEST_F (KeyboardPlaying, AKeyHeldAcrossAnOctaveChangeStopsAndSoundsAgainOnlyWhenPressedAnew)
{
    setKey ('a', true);
    EXPECT_TRUE (state.isNoteOn (1, 60));

    // Lowering the octave from 4 to 3 releases the note a held at once, instead of leaving 60
    // sounding with no key to end it.
    keys.keyPressed (juce::KeyPress ('z'));
    EXPECT_FALSE (state.isNoteOn (1, 60)) << "stopped at once";
    EXPECT_EQ (keys.octave, 3);

    keys.updateKeys(); // a is still down: nothing new
    EXPECT_FALSE (state.isNoteOn (1, 48));
    setKey ('a', false);
    EXPECT_FALSE (state.isNoteOn (1, 48));
    setKey ('a', true);
    // Only a fresh press sounds the new octave's 48. runBlock confirms the instrument swapped 60
    // for 48.
    EXPECT_TRUE (state.isNoteOn (1, 48));
    runBlock();
    EXPECT_TRUE (held (48));
    EXPECT_FALSE (held (60));
}

// Key events go where the keyboard focus is: what the keys did while the
// page had none, the page takes as it finds it when the focus comes back.
TEST_F (KeyboardPlaying, WhatTheKeysDidWhileThePageHadNoFocusIsNoChangeAfterwards)
{
    setKey ('s', true);
    ASSERT_TRUE (state.isNoteOn (1, 62));
    keys.releaseAll(); // the focus goes
    EXPECT_FALSE (state.isNoteOn (1, 62));

    // s is let go elsewhere and d pressed there; then the focus comes back.
    keysDown.erase ('s');
    keysDown.insert ('d');
    // Takes the keys' present states as the baseline. d, already down, counts as no new press. s
    // was up at the baseline, so its next press plays.
    keys.takeKeyStatesAsTheyAre();
    keys.updateKeys();
    EXPECT_FALSE (state.isNoteOn (1, 64)) << "d sounds only once pressed anew";

    setKey ('s', true);
    EXPECT_TRUE (state.isNoteOn (1, 62)) << "the first press of s plays";

    setKey ('d', false);
    setKey ('d', true);
    EXPECT_TRUE (state.isNoteOn (1, 64));
}

TEST_F (KeyboardPlaying, CtrlBlocksKeysAndAltOnlyTheirKeyPress)
{
    // Ignoring a Ctrl- or Alt-modified press means x leaves the octave at 4.
    EXPECT_EQ (keys.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)), ComputerKeyboard::KeyUse::ignored);
    EXPECT_EQ (keys.keyPressed (juce::KeyPress ('x', juce::ModifierKeys::ctrlModifier, 0)), ComputerKeyboard::KeyUse::ignored);
    EXPECT_EQ (keys.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::altModifier, 0)), ComputerKeyboard::KeyUse::ignored);
    EXPECT_EQ (keys.octave, 4);

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    setKey ('a', true);
    EXPECT_FALSE (state.isNoteOn (1, 60));

    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::altModifier);
    // Alt blocks only keyPressed. Polling key states still plays a while Alt is held, but not
    // while Ctrl is held.
    keys.updateKeys();
    EXPECT_TRUE (state.isNoteOn (1, 60));

    // A release counts with Ctrl held.
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier);
    setKey ('a', false);
    EXPECT_FALSE (state.isNoteOn (1, 60));
}

TEST_F (KeyboardPlaying, OnlyCharacterKeysPlayOrChangeTheOctaveAndVelocity)
{
    // Each of these carries a letter or a playing key's character in its low
    // 8 bits (on Linux Page Down is "v", Insert "c", Right "s").
    const int notCharacters[] = {
        juce::KeyPress::pageDownKey, juce::KeyPress::pageUpKey, juce::KeyPress::insertKey, juce::KeyPress::deleteKey,
        juce::KeyPress::leftKey,     juce::KeyPress::rightKey,  juce::KeyPress::upKey,     juce::KeyPress::downKey,
        juce::KeyPress::homeKey,     juce::KeyPress::endKey,    juce::KeyPress::F1Key,     juce::KeyPress::F5Key,
        juce::KeyPress::F12Key,      juce::KeyPress::numberPad1, juce::KeyPress::numberPadAdd,
    };

    // Each of these codes is ignored with and without Shift, so the octave stays at 4 and the
    // velocity step at its starting 5.
    for (const int code : notCharacters)
    {
        EXPECT_EQ (keys.keyPressed (juce::KeyPress (code)), ComputerKeyboard::KeyUse::ignored) << std::hex << code;
        EXPECT_EQ (keys.keyPressed (juce::KeyPress (code, juce::ModifierKeys::shiftModifier, 0)),
                   ComputerKeyboard::KeyUse::ignored) << std::hex << code;
    }

    EXPECT_EQ (keys.octave, 4);
    EXPECT_EQ (keys.velocityStep, 5u);

    const struct
    {
        int code;
        ComputerKeyboard::KeyUse use;
    } characters[] = {
        { 'a', ComputerKeyboard::KeyUse::playingKey },  { 'A', ComputerKeyboard::KeyUse::playingKey },
        { ';', ComputerKeyboard::KeyUse::playingKey },  { '\'', ComputerKeyboard::KeyUse::playingKey },
        { 'q', ComputerKeyboard::KeyUse::ignored },     { ' ', ComputerKeyboard::KeyUse::ignored },
        { 'V', ComputerKeyboard::KeyUse::settingChanged },
    };

    // Upper case plays and changes settings like lower case. Characters outside the playing and
    // setting keys, such as q and the space, are ignored.
    for (const auto& c : characters)
        EXPECT_EQ (keys.keyPressed (juce::KeyPress (c.code)), c.use) << (char) c.code;
}

TEST_F (KeyboardPlaying, TheOnScreenKeyboardShowsTheViolinsRangeAndPlaysThroughTheQueue)
{
    // The range runs from 24 to 100 and the keyboard never takes the focus, so clicking it leaves
    // key events where they were.
    EXPECT_EQ (onScreen.getRangeStart(), 24);
    EXPECT_EQ (onScreen.getRangeEnd(), 100);
    EXPECT_FALSE (onScreen.getWantsKeyboardFocus());
    EXPECT_EQ (onScreen.getOctaveForMiddleC(), 4);

    onScreen.setVisible (true);
    // Installing the counter itself repaints once; attachTo clears that, so the count starts at
    // zero.
    auto& repaints = test::RepaintCounter::attachTo (onScreen);

    // A note played on it (as a click does) reaches the instrument; the
    // keyboard repaints once the instrument has taken the note, then rests.
    state.noteOn (1, 64, 0.63f);
    runBlock();
    EXPECT_EQ (heldVelocity (64), 80);

    const int before = repaints.count();
    // The first poll after the block sees the held note change and repaints. The second sees
    // nothing new and must not.
    onScreen.pollNoteEvents();
    EXPECT_GT (repaints.count(), before);
    const int after = repaints.count();
    onScreen.pollNoteEvents();
    EXPECT_EQ (repaints.count(), after);

    state.noteOff (1, 64, 0.0f);
    runBlock();
    EXPECT_FALSE (held (64));
}

TEST_F (KeyboardPlaying, TheGuardReleasesHeldNotesWhenTheWindowMovesOrLosesTheForeground)
{
    juce::Component page;
    juce::Point<int> position (100, 100);
    bool foreground = true;
    // The probes capture position and foreground by reference, so each step changes what the guard
    // sees on its next timerCallback.
    auto guard = std::make_unique<gui::HeldNotesGuard> (
        page, state, keys,
        gui::HeldNotesGuard::Probes { [&position] (const juce::Component&) { return position; },
                                      [&foreground] { return foreground; } });

    const struct
    {
        const char* what;
        juce::Point<int> position;
        bool foreground;
        bool releases;
    } steps[] = {
        { "nothing changes", { 100, 100 }, true, false },
        { "the window moves", { 140, 100 }, true, true },
        { "another program comes to the front", { 140, 100 }, false, true },
        { "still in the background", { 140, 100 }, false, false },
        { "back to the front", { 140, 100 }, true, false },
    };

    // A release is expected only when something changes from the previous step. A move from 100 to
    // 140 releases, but staying at 140 does not. Going to the background releases, but staying
    // there or coming back does not.
    for (const auto& step : steps)
    {
        setKey ('a', true);             // a computer-keyboard note...
        state.noteOn (1, 72, 0.5f);     // ...and one held with the mouse
        ASSERT_TRUE (state.isNoteOn (1, 60)) << step.what;

        position = step.position;
        foreground = step.foreground;
        guard->timerCallback();
        EXPECT_EQ (state.isNoteOn (1, 60), ! step.releases) << step.what;
        EXPECT_EQ (state.isNoteOn (1, 72), ! step.releases) << step.what;

        // The key still down sounds again only after a new press.
        keys.updateKeys();
        EXPECT_EQ (state.isNoteOn (1, 60), ! step.releases) << step.what;
        setKey ('a', false);
        state.noteOff (1, 72, 0.0f);
    }

    setKey ('a', true);
    state.noteOn (1, 72, 0.5f);
    // Destroying the guard releases both the key's note and the mouse's note.
    guard = nullptr;
    EXPECT_FALSE (state.isNoteOn (1, 60)) << "released when the guard goes";
    EXPECT_FALSE (state.isNoteOn (1, 72));
}

TEST (KeyboardPage, InAPlugInThePageNeitherTakesTheFocusNorConsumesKeys)
{
    test::OpenEditor open;
    auto& page = open.page();

    // In a plug-in, returning false from keyPressed and keyStateChanged leaves every key to the
    // host.
    EXPECT_FALSE (page.getWantsKeyboardFocus());
    for (const char key : { 'a', 'z', 'c', ';' })
        EXPECT_FALSE (page.keyPressed (juce::KeyPress (key))) << key;
    EXPECT_FALSE (page.keyStateChanged (true));

    // Clicking a control does not move the focus to it either.
    test::forEachDescendant (page, [] (juce::Component& c)
    {
        // Children of text editors are left out of this check.
        if (dynamic_cast<juce::TextEditor*> (c.getParentComponent()) == nullptr)
            EXPECT_FALSE (c.getMouseClickGrabsKeyboardFocus()) << typeid (c).name() << " " << c.getTitle() << " in " << typeid (*c.getParentComponent()).name();
    });
}

TEST (KeyboardPage, InTheStandaloneProgramThePagePlaysItsKeysAndRepaintsTheHint)
{
    // The wrapper type is set only around this construction and reset straight after, so
    // processors made later are plug-in types again.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    test::OpenEditor open;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (open.processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    auto& page = open.page();

    EXPECT_TRUE (page.getWantsKeyboardFocus());
    EXPECT_FALSE (test::findChild<RangeKeyboard> (page)->getMouseClickGrabsKeyboardFocus());

    auto& repaints = test::RepaintCounter::attachTo (page);
    // keyPressed is true for playing and setting keys and false for ignored keys, including the
    // Ctrl-modified a. None of these presses repaint.
    EXPECT_TRUE (page.keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (page.keyPressed (juce::KeyPress ('q')));
    EXPECT_FALSE (page.keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey)));
    EXPECT_FALSE (page.keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_EQ (repaints.count(), 0);

    // Raising the octave with x repaints one strip, 1000 wide and 16 high at y 744, and nothing
    // else.
    EXPECT_TRUE (page.keyPressed (juce::KeyPress ('x')));
    ASSERT_EQ (repaints.count(), 1);
    EXPECT_EQ (repaints.areas[0], juce::Rectangle<int> (0, 744, 1000, 16));
}
