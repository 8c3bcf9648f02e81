#pragma once

#include "standalone/InstanceLock.h"
#include "standalone/QuitSignals.h"
#include "standalone/SettingsFile.h"
#include "standalone/StandaloneWindow.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovalin::gui
{

// The standalone program's application: one instance at a time, a settings
// file per user, the holder with its audio and MIDI, the main window, and an
// orderly quit that saves the state, the window position and the audio set-up
// whatever asked for it (the close button, the system, a signal).
class StandaloneAppShell : public juce::JUCEApplication
{
public:
    StandaloneAppShell();
    ~StandaloneAppShell() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    // Called for every processor the holder creates: the first one while the
    // holder is built (firstTime true, before the window exists) and each
    // one that replaces it (firstTime false, before its editor is shown).
    virtual void onPluginCreated (juce::StandalonePluginHolder& holder, bool firstTime) = 0;

    // Where and how the settings are kept: "Quillmere Violin.settings", XML,
    // per user, in a folder "Quillmere Violin" of the user's application-data
    // directory (on Linux $XDG_CONFIG_HOME/Quillmere Violin, by default
    // ~/.config/Quillmere Violin), saved 3 s after a change.
    static juce::PropertiesFile::Options settingsFileOptions();

protected:
    // This user's lock on the settings: taken first and let go last, after
    // everything that may write the settings has gone.
    std::unique_ptr<InstanceLock> instanceLock;

    // The settings file, written only in one piece (see SettingsFile.h).
    std::unique_ptr<SettingsFile> settings;

    // The settings of a session whose settings file is damaged and could not
    // be moved aside: kept in memory only, so that the file stays untouched.
    // Declared before the window, whose holder uses them until it goes.
    std::unique_ptr<juce::PropertySet> unsavedSettings;

    std::unique_ptr<StandaloneWindow> mainWindow;

private:
    // Says on stderr (each problem once) and on the settings page that the
    // settings cannot be saved and why; an empty problem clears the page's line.
    void reportSettingsProblem (const juce::String& problem);
    void showSettingsProblem (juce::StandalonePluginHolder& holder);

    juce::String settingsProblem;
    juce::StringArray problemsSaid;
    std::unique_ptr<QuitSignals> quitSignals;
    bool sessionStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneAppShell)
};

} // namespace tovalin::gui
