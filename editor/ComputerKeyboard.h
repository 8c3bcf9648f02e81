#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace tovalin
{

// Playing the instrument from the computer keyboard (standalone program
// only): the 18 playing keys "awsedftgyhujkolp;'" play the semitones from
// the current octave's C into the page's keyboard state; z and x step the
// octave, c and v the velocity.
struct ComputerKeyboard
{
    static constexpr int numKeys = 18;
    static constexpr const char* keys = "awsedftgyhujkolp;'";
    static constexpr int keyVelocities[7] = { 1, 20, 40, 60, 80, 100, 127 };

    // What a key press did.
    enum class KeyUse
    {
        ignored,        // not one of ours: let someone else have it
        playingKey,     // one of the playing keys, played when its state changes
        settingChanged  // z, x, c or v: the octave or the velocity step (maybe at its limit)
    };

    juce::MidiKeyboardState* state = nullptr;
    int32_t octave = 4;           // 0 to 9
    uint64_t velocityStep = 5;    // index into keyVelocities
    bool keyDown[numKeys] = {};   // last known state of each playing key
    int32_t heldNotes[numKeys] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };

    // Whether a key is physically down now; tests put a probe in its place.
    bool (*isKeyDown) (int keyCode) = &juce::KeyPress::isKeyCurrentlyDown;

    // Releases every note the keys hold. A key still down afterwards sounds
    // again only once it has been released and pressed anew.
    void releaseAll();

    // Takes each playing key's up/down state as it is now, playing and
    // releasing nothing: a key released or pressed while the page had no
    // keyboard focus is no change that the next key event should act on.
    void takeKeyStatesAsTheyAre();

    // A key press: steps the octave or the velocity, or claims a playing key.
    // Presses with Ctrl or Alt are never ours.
    KeyUse keyPressed (const juce::KeyPress& key);

    // Compares every playing key with its last known state and plays or
    // releases its note; true when any key changed.
    bool updateKeys();

    // The lower-case character of a key press, or 0 when the key is not a
    // character key. Arrow, page, Insert, function and keypad keys carry an
    // extended-key flag above their low 8 bits, which alone may look like a
    // letter ("v" for Page Down on Linux): they are not characters.
    static int characterOf (const juce::KeyPress& key) noexcept;
};

} // namespace tovalin
