#include "standalone/StandaloneAppShell.h"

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
    appProperties.setStorageParameters (settingsFileOptions());
}

StandaloneAppShell::~StandaloneAppShell() = default;

const juce::String StandaloneAppShell::getApplicationName() { return applicationName; }
const juce::String StandaloneAppShell::getApplicationVersion() { return "1.0.0"; }
bool StandaloneAppShell::moreThanOneInstanceAllowed() { return false; }

void StandaloneAppShell::initialise (const juce::String&)
{
    initialised = true;

    // Nothing is opened or written without a display: not even the settings.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        std::fprintf (stderr, "%s: no display found (is DISPLAY set?); the program needs one for its window.\n",
                      applicationName);
        setApplicationReturnValue (1);
        quit();
        return;
    }

    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

    // A settings file that cannot be read safely is never handed to JUCE.
    juce::PropertySet* settings = nullptr;

    if (setAsideDamagedSettings (appProperties.getStorageParameters().getDefaultFile()))
    {
        settings = appProperties.getUserSettings();
    }
    else
    {
        unsavedSettings = std::make_unique<juce::PropertySet>();
        settings = unsavedSettings.get();
    }

    auto holder = std::make_unique<StandaloneHolder> (*settings, [this] (juce::StandalonePluginHolder& h, bool firstTime)
    {
        onPluginCreated (h, firstTime);
    });

    mainWindow = std::make_unique<StandaloneWindow> (getApplicationName(), juce::Colour (windowBackground), std::move (holder));
    mainWindow->setVisible (true);
}

void StandaloneAppShell::shutdown()
{
    if (! initialised)
    {
        // JUCE ends a second start before it initialises anything.
        std::fprintf (stderr, "%s is already running.\n", applicationName);
        return;
    }

    // A modal window still open (a dialog opened by a message that came in
    // after the quit) may refer to the holder's device manager: it goes first.
    juce::ModalComponentManager::deleteInstance();

    mainWindow = nullptr;
    appProperties.saveIfNeeded();

    // Until the settings are written, a signal may not end the program.
    quitSignals = nullptr;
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
