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
    const bool foreground = probes.isForeground();

    // Coming back to the foreground releases nothing.
    if (position != lastScreenPosition || (wasForeground && ! foreground))
        releaseEverything();

    lastScreenPosition = position;
    wasForeground = foreground;
}

void HeldNotesGuard::releaseEverything()
{
    keys->releaseAll();

    // Also the notes held with the mouse on the on-screen keyboard.
    state->allNotesOff (0);
}

} // namespace tovalin::gui
