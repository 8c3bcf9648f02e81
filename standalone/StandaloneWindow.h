#pragma once

#include "standalone/DesktopEventWake.h"
#include "standalone/StandaloneHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovalin::gui
{

// The program's main window: it owns the standalone holder and shows the
// processor's editor as its content, following the editor's size. Its title
// bar carries an "Options" button with the audio settings, saving and
// loading the state to a file, and resetting the instrument. Its position is
// kept in the settings as "windowX" and "windowY".
class StandaloneWindow : public juce::DocumentWindow
{
public:
    // The ids of the Options menu's items.
    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem,
        loadStateItem,
        resetStateItem
    };

    StandaloneWindow (const juce::String& title, juce::Colour backgroundColour, std::unique_ptr<StandaloneHolder> holder);
    ~StandaloneWindow() override;

    StandaloneHolder& getHolder() const noexcept { return *holder; }
    juce::AudioProcessor* getAudioProcessor() const noexcept { return holder->processor.get(); }

    // Deletes the processor and its editor, forgets the saved state and
    // starts again with a new processor and editor.
    void resetToDefaultState();

    void handleMenuResult (int itemId);

    // Asks the running application to quit, as a request from the system
    // does; also while a dialog, menu or alert is open.
    void closeButtonPressed() override;
    void resized() override;

    // Hands the keyboard focus on to the editor at once.
    void focusGained (FocusChangeType cause) override;

    // A key that reaches the window itself found nothing inside it with the
    // keyboard focus: the editor's page takes the focus and the key.
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

private:
    class Content;
    class Constrainer;
    class BlockedCloseButton;
    class FocusKeeper;

    // The component inside the content that has the keyboard focus once the
    // content has been given it, or null when the content had it already
    // (a key that comes up from there was not wanted) or cannot take it.
    juce::Component* takeFocusForKeys();

    void updateContent();
    void showOptionsMenu();
    // Where the window opens and at what size: the saved position, moved in
    // to lie wholly on its screen, with the editor shrunk to fit the screen
    // when it is too large for it; without one, centred on the main screen.
    // Its top left always lies within the screen's usable area.
    juce::Rectangle<int> initialBounds();

    std::unique_ptr<Constrainer> constrainer;
    std::unique_ptr<BlockedCloseButton> blockedCloseButton;
    std::unique_ptr<FocusKeeper> focusKeeper;
    std::unique_ptr<DesktopEventWake> eventWake;
    juce::TextButton optionsButton { "Options" };
    std::unique_ptr<StandaloneHolder> holder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWindow)
};

} // namespace tovalin::gui
