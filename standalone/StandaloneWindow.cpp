#include "standalone/StandaloneWindow.h"

#include "standalone/DesktopFocus.h"
#include "standalone/StateFile.h"

#include <cmath>
#include <optional>

namespace tovalin::gui
{

//==============================================================================
// The window's content: the processor's editor at its own size. A change of
// the editor's size (the keyboard strip shown or hidden, a new scale) resizes
// the content and so the window; resizing the window resizes the editor
// within the editor's own limits.
class StandaloneWindow::Content : public juce::Component,
                                  private juce::ComponentListener
{
public:
    explicit Content (StandaloneWindow& window) : owner (window)
    {
        if (auto* processor = owner.getAudioProcessor())
            editor.reset (processor->createEditorIfNeeded());

        if (editor != nullptr)
        {
            editor->addComponentListener (this);
            componentMovedOrResized (*editor, false, true);
            addAndMakeVisible (editor.get());
        }
    }

    ~Content() override
    {
        if (editor != nullptr)
        {
            editor->removeComponentListener (this);

            // The processor must let go of its editor before the editor goes.
            if (auto* processor = owner.getAudioProcessor())
                processor->editorBeingDeleted (editor.get());

            editor = nullptr;
        }
    }

    void resized() override
    {
        if (editor == nullptr)
            return;

        const auto area = getLocalBounds();
        const auto topLeft = area.getTopLeft().toFloat().transformedBy (editor->getTransform().inverted());

        if (followingEditor)
            editor->setTopLeftPosition (topLeft.roundToInt());
        else
            editor->setBoundsConstrained (editor->getLocalArea (this, area.toFloat()).withPosition (topLeft).toNearestInt());
    }

    juce::ComponentBoundsConstrainer* getEditorConstrainer() const
    {
        return editor != nullptr ? editor->getConstrainer() : nullptr;
    }

    // Shrinks the editor, keeping its proportions, to the largest size within
    // the given one that its limits allow (never below its smallest), when
    // it is larger. The editor keeps the scale that this gives it.
    void fitWithin (int maximumWidth, int maximumHeight)
    {
        if (editor == nullptr || editor->getHeight() <= 0)
            return;

        const auto width = editor->getWidth();
        const auto height = editor->getHeight();

        if (width <= maximumWidth && height <= maximumHeight)
            return;

        const double ratio = (double) width / (double) height;
        const int newWidth = juce::jmin (maximumWidth, (int) std::floor ((double) maximumHeight * ratio));
        const int newHeight = juce::jmin (maximumHeight, (int) std::floor ((double) newWidth / ratio));
        editor->setBoundsConstrained (editor->getBounds().withSize (newWidth, newHeight));
    }

    // What the window adds around the content: its frame and title bar.
    juce::BorderSize<int> computeBorder() const
    {
        juce::BorderSize<int> frame;

        if (auto* peer = owner.getPeer())
            if (const auto frameSize = peer->getFrameSizeIfPresent())
                frame = *frameSize;

        return frame.addedTo (owner.getContentComponentBorder());
    }

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        // The content takes the editor's size; the editor is not resized back.
        const juce::ScopedValueSetter<bool> scope (followingEditor, true);

        if (editor != nullptr)
        {
            const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
            setSize (area.getWidth(), area.getHeight());
        }
    }

    using juce::ComponentListener::componentMovedOrResized;

    StandaloneWindow& owner;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool followingEditor = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Content)
};

//==============================================================================
// Lets the editor's constrainer (limits and fixed aspect ratio) decide the
// window's size while the user drags a border, so the window never takes a
// size that the editor would then correct, which would resize it twice.
class StandaloneWindow::Constrainer : public juce::ComponentBoundsConstrainer
{
public:
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits,
                      bool stretchingTop, bool stretchingLeft, bool stretchingBottom, bool stretchingRight) override
    {
        auto* editorConstrainer = content != nullptr ? content->getEditorConstrainer() : nullptr;

        if (editorConstrainer == nullptr)
        {
            juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, stretchingTop, stretchingLeft,
                                                           stretchingBottom, stretchingRight);
            return;
        }

        const auto border = content->computeBorder();
        const auto requested = bounds;

        border.subtractFrom (bounds);
        editorConstrainer->checkBounds (bounds, border.subtractedFrom (previous), limits, stretchingTop, stretchingLeft,
                                        stretchingBottom, stretchingRight);
        border.addTo (bounds);
        bounds = bounds.withPosition (requested.getPosition());

        // The edges that are not dragged stay where they were.
        if (stretchingTop && ! stretchingBottom)
            bounds = bounds.withBottomY (previous.getBottom());

        if (! stretchingTop && stretchingBottom)
            bounds = bounds.withY (previous.getY());

        if (stretchingLeft && ! stretchingRight)
            bounds = bounds.withRightX (previous.getRight());

        if (! stretchingLeft && stretchingRight)
            bounds = bounds.withX (previous.getX());
    }

    Content* content = nullptr;
};

//==============================================================================
// While a dialog, menu or alert is modal, JUCE blocks clicks on every other
// component, the title bar's close button included: the click only beeps. It
// still hands a blocked press to the desktop's global mouse listeners, and
// this one turns a blocked press of the close button into the close request,
// which closes whatever is open and quits.
class StandaloneWindow::BlockedCloseButton : public juce::MouseListener
{
public:
    explicit BlockedCloseButton (StandaloneWindow& windowToWatch) : window (windowToWatch)
    {
        juce::Desktop::getInstance().addGlobalMouseListener (this);
    }

    ~BlockedCloseButton() override
    {
        juce::Desktop::getInstance().removeGlobalMouseListener (this);
    }

    void mouseDown (const juce::MouseEvent& e) override
    {
        // A press that is not blocked reaches the button itself.
        auto* button = window.getCloseButton();

        if (button != nullptr && e.originalComponent == button && button->isCurrentlyBlockedByAnotherModalComponent())
            window.closeButtonPressed();
    }

private:
    StandaloneWindow& window;
};

//==============================================================================
// The computer keys play only while the editor's page has the keyboard
// focus. Each dialog, menu, file chooser or alert takes the focus or the
// keys while it is open, and when it closes the focus may be left on
// nothing: on a window that has gone (with no window manager to hand it on,
// the desktop's focus falls to nobody), or inside JUCE on no component (the
// window manager focuses the window again while the dialog still blocks it,
// and the dialog's focused component then goes). Once the last of them has
// closed, the window takes the focus back, unless another program has it,
// and the page gets it. A closed menu's or dialog's window goes a moment
// after it stops blocking, so this is checked again for a short while.
class StandaloneWindow::FocusKeeper : private juce::Timer
{
public:
    explicit FocusKeeper (StandaloneWindow& windowToKeep) : window (windowToKeep)
    {
        // Often enough that a key pressed as a dialog closes finds the focus.
        startTimer (20);
    }

    ~FocusKeeper() override { stopTimer(); }

    void giveThePageTheFocus()
    {
        if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0 || ! window.isShowing()
            || window.isMinimised())
            return;

        auto* peer = window.getPeer();
        auto* content = window.getContentComponent();

        if (peer == nullptr || content == nullptr)
            return;

        if (! peer->isFocused())
        {
            if (! keyboardFocusIsUnowned() && ! anotherWindowOfOursIsFocused (*peer))
                return;

            peer->grabFocus();
        }

        if (! content->hasKeyboardFocus (true))
            content->grabKeyboardFocus();
    }

    // After a reset, whose new page must take the focus.
    void contentReplaced() { ticksToCheck = checkingTicks; }

private:
    static constexpr int checkingTicks = 15;

    static bool anotherWindowOfOursIsFocused (const juce::ComponentPeer& mainPeer)
    {
        for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
            if (auto* other = juce::ComponentPeer::getPeer (i); other != &mainPeer && other->isFocused())
                return true;

        return false;
    }

    void timerCallback() override
    {
        const bool modalOpen = juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;

        if (modalOpen)
            ticksToCheck = 0;
        else if (modalWasOpen)
            ticksToCheck = checkingTicks;

        modalWasOpen = modalOpen;

        if (ticksToCheck > 0)
        {
            --ticksToCheck;
            giveThePageTheFocus();
        }
    }

    StandaloneWindow& window;
    bool modalWasOpen = false;
    int ticksToCheck = 0;
};

//==============================================================================
StandaloneWindow::StandaloneWindow (const juce::String& title, juce::Colour backgroundColour,
                                    std::unique_ptr<StandaloneHolder> holderToOwn)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      constrainer (std::make_unique<Constrainer>()),
      blockedCloseButton (std::make_unique<BlockedCloseButton> (*this)),
      focusKeeper (std::make_unique<FocusKeeper> (*this)),
      eventWake (std::make_unique<DesktopEventWake> (*this)),
      holder (std::move (holderToOwn))
{
    setConstrainer (constrainer.get());
    setTitleBarButtonsRequired (juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, false);

    // The title bar's buttons never keep the keyboard focus from the page:
    // a key would go to them and play nothing.
    for (auto* button : { getMinimiseButton(), getCloseButton() })
        if (button != nullptr)
            button->setWantsKeyboardFocus (false);

    optionsButton.setWantsKeyboardFocus (false);
    optionsButton.setMouseClickGrabsKeyboardFocus (false);
    juce::Component::addAndMakeVisible (optionsButton);
    optionsButton.setTriggeredOnMouseDown (true);
    optionsButton.onClick = [this] { showOptionsMenu(); };

    updateContent();

    // Before the place is found: a resizable window's border is wider.
    if (auto* processor = getAudioProcessor())
        if (auto* editor = processor->getActiveEditor())
            setResizable (editor->isResizable(), false);

    setBoundsConstrained (initialBounds());
}

StandaloneWindow::~StandaloneWindow()
{
    if (auto* settings = holder->settings.get())
    {
        settings->setValue ("windowX", getX());
        settings->setValue ("windowY", getY());
    }

    holder->stopPlaying();
    clearContentComponent();
    constrainer->content = nullptr;

    // Deleting the holder deletes the processor, saves the audio set-up and
    // closes the devices.
    holder = nullptr;
}

juce::Rectangle<int> StandaloneWindow::initialBounds()
{
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    std::optional<juce::Point<int>> saved;

    if (auto* settings = holder->settings.get())
    {
        constexpr int none = -100;
        const auto x = settings->getIntValue ("windowX", none);
        const auto y = settings->getIntValue ("windowY", none);

        if (x != none && y != none)
            saved = juce::Point<int> (x, y);
    }

    // The screen the saved position is on, else the main one.
    const auto* display = saved.has_value() ? displays.getDisplayForRect ({ saved->x, saved->y, getWidth(), getHeight() })
                                            : displays.getPrimaryDisplay();

    if (display == nullptr)
        return getBounds().withZeroOrigin();

    // A window saved on a larger screen opens at the largest scale that fits
    // this one.
    const auto area = display->userArea;

    if (auto* content = dynamic_cast<Content*> (getContentComponent()))
        content->fitWithin (area.getWidth() - (getWidth() - content->getWidth()),
                           area.getHeight() - (getHeight() - content->getHeight()));

    // The window's real size from here on.
    const auto width = getWidth();
    const auto height = getHeight();

    // A saved position is kept on the screen it is on, whole if it fits;
    // without one the window is centred. A window larger than the screen
    // keeps its top left on it, so its title bar shows.
    const auto position = saved.has_value() ? *saved
                                            : juce::Rectangle<int> (width, height).withCentre (area.getCentre()).getPosition();

    return { juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - width), position.x),
             juce::jlimit (area.getY(), juce::jmax (area.getY(), area.getBottom() - height), position.y),
             width, height };
}

void StandaloneWindow::updateContent()
{
    auto* content = new Content (*this);
    constrainer->content = content;
    setContentOwned (content, true);
}

void StandaloneWindow::resetToDefaultState()
{
    holder->stopPlaying();
    clearContentComponent();
    constrainer->content = nullptr;
    holder->deletePlugin();

    if (auto* settings = holder->settings.get())
        settings->removeValue ("filterState");

    holder->createPlugin();
    updateContent();
    holder->startPlaying();

    // The old page had the focus; the new one takes it.
    focusKeeper->giveThePageTheFocus();
    focusKeeper->contentReplaced();
}

void StandaloneWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

void StandaloneWindow::focusGained (FocusChangeType)
{
    // The window itself takes the keyboard focus when it becomes active with
    // nothing inside remembered as focused: at the start, and without a
    // window manager whenever it is focused again. The editor's own request
    // for the focus arrives only on a later message, and a key pressed before
    // that would go to the window, which ignores it: the first key after the
    // start was lost. The content's focus target (the editor's page) takes
    // the focus here, before the next event is handled.
    if (auto* content = getContentComponent())
        content->grabKeyboardFocus();
}

juce::Component* StandaloneWindow::takeFocusForKeys()
{
    auto* content = getContentComponent();

    if (content == nullptr || content->hasKeyboardFocus (true))
        return nullptr;

    content->grabKeyboardFocus();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && content->isParentOf (focused) ? focused : nullptr;
}

bool StandaloneWindow::keyStateChanged (bool isKeyDown)
{
    if (auto* target = takeFocusForKeys())
        return target->keyStateChanged (isKeyDown);

    return juce::DocumentWindow::keyStateChanged (isKeyDown);
}

bool StandaloneWindow::keyPressed (const juce::KeyPress& key)
{
    if (auto* target = takeFocusForKeys())
        return target->keyPressed (key);

    return juce::DocumentWindow::keyPressed (key);
}

void StandaloneWindow::resized()
{
    juce::DocumentWindow::resized();
    optionsButton.setBounds (8, 6, 60, getTitleBarHeight() - 8);
}

void StandaloneWindow::showOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, "Audio/MIDI Settings...");
    menu.addSeparator();
    menu.addItem (saveStateItem, "Save current state...");
    menu.addItem (loadStateItem, "Load a saved state...");
    menu.addSeparator();
    menu.addItem (resetStateItem, "Reset to default state");

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                        [safeWindow = juce::Component::SafePointer<StandaloneWindow> (this)] (int result)
                        {
                            if (safeWindow != nullptr)
                                safeWindow->handleMenuResult (result);
                        });
}

void StandaloneWindow::handleMenuResult (int itemId)
{
    switch (itemId)
    {
        case audioSettingsItem: holder->showAudioSettingsDialog(); break;
        case saveStateItem:     askUserToSaveState (*holder); break;
        case loadStateItem:     askUserToLoadState (*holder); break;
        case resetStateItem:    resetToDefaultState(); break;
        default: break;
    }
}

} // namespace tovalin::gui
