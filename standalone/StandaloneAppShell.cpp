#include "standalone/StandaloneAppShell.h"

#include "processor/AtomicFileWriter.h"
#include "processor/TovalinViolinProcessor.h"
#include "processor/UserFolders.h"
#include "standalone/DamagedSettings.h"

#include <cstdio>

namespace tovalin::gui
{
namespace
{
constexpr const char* applicationName = "Quillmere Violin";
constexpr juce::uint32 windowBackground = 0xff15100c;
} // namespace

juce::PropertiesFile::Options StandaloneAppShell::settingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    // Left empty, JUCE would put the folder in the home directory itself
    // (~/.Quillmere Violin); the user's application-data directory is
    // $XDG_CONFIG_HOME, ~/.config by default, as for the instrument's own
    // user data folder.
    options.folderName = userApplicationDataDirectory().getChildFile (applicationName).getFullPathName();
   #else
    options.folderName = {};
   #endif
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

StandaloneAppShell::StandaloneAppShell()
{
    const auto options = settingsFileOptions();
    settings = std::make_unique<SettingsFile> (options.getDefaultFile(), options.millisecondsBeforeSaving);
}

StandaloneAppShell::~StandaloneAppShell() = default;

const juce::String StandaloneAppShell::getApplicationName() { return applicationName; }
const juce::String StandaloneAppShell::getApplicationVersion() { return "1.0.0"; }

// JUCE's own single-instance lock is one file for the whole machine, in
// /var/tmp: once another user has made it, it locks nothing for anyone else.
// The program takes its own lock, per user, beside the settings (initialise).
bool StandaloneAppShell::moreThanOneInstanceAllowed() { return true; }

void StandaloneAppShell::initialise (const juce::String&)
{
    // Nothing is opened or written without a display: not even the settings.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::fprintf (stderr, "%s: no display found (is DISPLAY set?); the program needs one for its window.\n",
                      applicationName);
        setApplicationReturnValue (1);
        quit();
        return;
    }

    const auto settingsFile = settings->getFile();

    // Before anything reads or writes the settings.
    instanceLock = std::make_unique<InstanceLock> (settingsFile);

    switch (instanceLock->getStatus())
    {
        case InstanceLock::Status::heldByAnotherCopy:
            std::fprintf (stderr, "%s is already running.\n", applicationName);
            quit();
            return;

        case InstanceLock::Status::unusable:
            std::fprintf (stderr,
                          "%s: %s, so the program cannot tell whether another copy of it is running and using the "
                          "same settings. It does not start. If no other copy runs, remove that file and start it "
                          "again.\n",
                          applicationName, instanceLock->getProblem().toRawUTF8());
            setApplicationReturnValue (1);
            quit();
            return;

        case InstanceLock::Status::locked:
            // What a copy killed while it saved left behind; no other copy
            // writes these settings now.
            AtomicFileWriter::removeLeftovers (settingsFile);
            break;

        case InstanceLock::Status::settingsFolderNotWritable:
            // No copy can write these settings; this one never tries.
            settings->neverWrite (instanceLock->getProblem());
            break;
    }

    sessionStarted = true;
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

    // A settings file that cannot be read safely is never handed to JUCE.
    juce::PropertySet* sessionSettings = settings.get();

    if (! setAsideDamagedSettings (settingsFile) || ! settings->load())
    {
        unsavedSettings = std::make_unique<juce::PropertySet>();
        sessionSettings = unsavedSettings.get();
    }
    else
    {
        // Said now, while the user can still do something about it.
        if (const auto writable = settings->checkWritable(); writable.failed())
            reportSettingsProblem (writable.getErrorMessage());

        settings->onDelayedSave = [this] (const juce::Result& result)
        {
            if (result.failed())
                reportSettingsProblem (result.getErrorMessage());
            else
                reportSettingsProblem ({});
        };
    }

    auto holder = std::make_unique<StandaloneHolder> (*sessionSettings, [this] (juce::StandalonePluginHolder& h, bool firstTime)
    {
        onPluginCreated (h, firstTime);
        showSettingsProblem (h);
    });

    mainWindow = std::make_unique<StandaloneWindow> (getApplicationName(), juce::Colour (windowBackground), std::move (holder));
    mainWindow->setVisible (true);
}

void StandaloneAppShell::shutdown()
{
    // A start that ended early (no display, another copy running) has
    // touched no settings and has nothing to save.
    if (! sessionStarted)
        return;

    // A modal window still open (a dialog opened by a message that came in
    // after the quit) may refer to the holder's device manager: it goes first.
    juce::ModalComponentManager::deleteInstance();

    mainWindow = nullptr;

    if (unsavedSettings == nullptr)
    {
        if (const auto saved = settings->saveIfNeeded(); saved.failed())
        {
            std::fprintf (stderr, "%s: the settings could not be saved to \"%s\": %s. What changed in this session "
                                  "(audio set-up, window, the instrument's state) is not kept.\n",
                          applicationName, settings->getFile().getFullPathName().toRawUTF8(),
                          saved.getErrorMessage().toRawUTF8());
            setApplicationReturnValue (1);
        }
    }

    // Until the settings are written, a signal may not end the program.
    quitSignals = nullptr;
}

void StandaloneAppShell::reportSettingsProblem (const juce::String& problem)
{
    if (problem == settingsProblem)
        return;

    settingsProblem = problem;

    // Each new problem once on the terminal; the settings page shows the
    // latest for as long as it lasts.
    if (problem.isNotEmpty() && ! problemsSaid.contains (problem))
    {
        problemsSaid.add (problem);
        std::fprintf (stderr, "%s: the settings cannot be saved to \"%s\": %s. Changes made in this session will "
                              "be lost when it ends.\n",
                      applicationName, settings->getFile().getFullPathName().toRawUTF8(), problem.toRawUTF8());
    }

    if (mainWindow != nullptr)
        showSettingsProblem (mainWindow->getHolder());
}

void StandaloneAppShell::showSettingsProblem (juce::StandalonePluginHolder& holder)
{
    if (auto* processor = dynamic_cast<TovalinViolinProcessor*> (holder.processor.get()))
        processor->setStandaloneNotice (settingsProblem.isEmpty() ? juce::String()
                                                                  : "Settings cannot be saved: " + settingsProblem);
}

void StandaloneAppShell::anotherInstanceStarted (const juce::String&)
{
    if (mainWindow != nullptr)
        mainWindow->toFront (true);
}

void StandaloneAppShell::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->getHolder().savePluginState();

    // Open dialogs and menus close first; the request comes again when they
    // have gone.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

} // namespace tovalin::gui
