#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace tovalin
{

// Playing the instrument from the computer keyboard (standalone program
// only): the 18 playing keys "awsedftgyhujkolp;'" play the semitones from
// the current octave's C into the page's keyboard state.
struct ComputerKeyboard
{
    static constexpr int numKeys = 18;
    static constexpr const char* keys = "awsedftgyhujkolp;'";
    static constexpr int keyVelocities[7] = { 1, 20, 40, 60, 80, 100, 127 };

    juce::MidiKeyboardState* state = nullptr;
    int32_t octave = 4;           // 0 to 9
    uint64_t velocityStep = 5;    // index into keyVelocities
    bool keyDown[numKeys] = {};   // last known state of each playing key
    int32_t heldNotes[numKeys] = { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };

    // Releases every note the keys hold. A key still down afterwards sounds
    // again only once it has been released and pressed anew.
    void releaseAll();
};

} // namespace tovalin
