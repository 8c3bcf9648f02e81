#include "editor/ComputerKeyboard.h"

namespace tovalin
{
namespace
{
// The key code that asks whether a playing key is physically down. Windows
// reads the apostrophe's code, 0x27, as the Right arrow's virtual key: there
// the apostrophe key is asked for by its own virtual key (VK_OEM_7), as the
// framework itself does for ";".
int keyDownCode (char key) noexcept
{
   #if JUCE_WINDOWS
    if (key == '\'')
        return 0xde;
   #endif

    return key;
}
} // namespace

void ComputerKeyboard::releaseAll()
{
    for (int i = 0; i < numKeys; ++i)
    {
        if (heldNotes[i] >= 0 && state != nullptr)
            state->noteOff (1, heldNotes[i], 0.0f);

        heldNotes[i] = -1;
    }

    takeKeyStatesAsTheyAre();
}

void ComputerKeyboard::takeKeyStatesAsTheyAre()
{
    for (int i = 0; i < numKeys; ++i)
        keyDown[i] = isKeyDown (keyDownCode (keys[i]));
}

int ComputerKeyboard::characterOf (const juce::KeyPress& key) noexcept
{
    const int code = key.getKeyCode();

    if (code <= 0 || code > 0xff)
        return 0;

    return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
}

ComputerKeyboard::KeyUse ComputerKeyboard::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (modifiers.isCtrlDown() || modifiers.isAltDown())
        return KeyUse::ignored;

    switch (const int c = characterOf (key))
    {
        case 'c':
            if (velocityStep > 0)
                --velocityStep;
            return KeyUse::settingChanged;

        case 'v':
            if (velocityStep < 6)
                ++velocityStep;
            return KeyUse::settingChanged;

        case 'z':
            releaseAll();
            if (octave > 0)
                --octave;
            return KeyUse::settingChanged;

        case 'x':
            releaseAll();
            if (octave < 9)
                ++octave;
            return KeyUse::settingChanged;

        default:
            for (int i = 0; c != 0 && i < numKeys; ++i)
                if (keys[i] == c)
                    return KeyUse::playingKey;

            return KeyUse::ignored;
    }
}

bool ComputerKeyboard::updateKeys()
{
    bool anyChanged = false;

    for (int i = 0; i < numKeys; ++i)
    {
        const bool down = isKeyDown (keyDownCode (keys[i]));

        // Ctrl with a key is a shortcut, not a note; its release still counts.
        if (down && juce::ModifierKeys::currentModifiers.isCtrlDown())
            continue;

        if (down == keyDown[i])
            continue;

        keyDown[i] = down;
        anyChanged = true;

        if (down)
        {
            // Key i plays the semitone i above the octave's C.
            const int note = i + 12 * octave + 12;

            if (note <= 127 && state != nullptr)
            {
                state->noteOn (1, note, (float) keyVelocities[velocityStep] / 127.0f);
                heldNotes[i] = note;
            }
            else
            {
                heldNotes[i] = -1;
            }
        }
        else if (heldNotes[i] >= 0)
        {
            if (state != nullptr)
                state->noteOff (1, heldNotes[i], 0.0f);

            heldNotes[i] = -1;
        }
    }

    return anyChanged;
}

} // namespace tovalin
