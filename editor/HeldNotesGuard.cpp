#include "editor/HeldNotesGuard.h"

#include "editor/ComputerKeyboard.h"

namespace tovalin::gui
{

HeldNotesGuard::HeldNotesGuard (juce::Component& pageToWatch, juce::MidiKeyboardState& keyboardState,
                                ComputerKeyboard& computerKeys, Probes probesToUse)
    : page (pageToWatch), state (&keyboardState), keys (&computerKeys), probes (std::move (probesToUse))
{
    if (! probes.screenPosition)
        probes.screenPosition = [] (const juce::Component& c) { return c.getScreenPosition(); };

    if (! probes.isForeground)
        probes.isForeground = [] { return juce::Process::isForegroundProcess(); };

    lastScreenPosition = probes.screenPosition (page);
    wasShowing = page.isShowing();
    wasForeground = probes.isForeground();
    startTimerHz (10);
}

HeldNotesGuard::~HeldNotesGuard()
{
    stopTimer();
    releaseEverything();
}

void HeldNotesGuard::timerCallback()
{
    const auto position = probes.screenPosition (page);
    const bool showing = page.isShowing();
    const bool foreground = probes.isForeground();

    // The page placed in its window as that opens (it is built before the
    // window shows) has not moved: a key pressed as the window appears
    // keeps playing. Coming back to the foreground releases nothing.
    const bool moved = position != lastScreenPosition && showing == wasShowing;

    if (moved || (wasForeground && ! foreground))
        releaseEverything();

    lastScreenPosition = position;
    wasShowing = showing;
    wasForeground = foreground;
}

void HeldNotesGuard::releaseEverything()
{
    keys->releaseAll();

    // Also the notes held with the mouse on the on-screen keyboard.
    state->allNotesOff (0);
}

} // namespace tovalin::gui
