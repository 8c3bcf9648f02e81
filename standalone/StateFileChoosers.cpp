#include "standalone/StateFile.h"

#include "standalone/StandaloneHolder.h"

namespace tovalin::gui
{
namespace
{
void showFailure (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}
} // namespace

namespace
{
// Asks for a file with JUCE's chooser, remembered as the last one, and hands
// it to `use` while the holder still has its processor: the failure `use`
// returns is shown under `failureTitle`, followed by `afterFailure`.
void askForStateFile (juce::StandalonePluginHolder& holder, const juce::String& title, int flags,
                      const juce::String& failureTitle, const juce::String& afterFailure,
                      juce::Result (*use) (juce::AudioProcessor&, const juce::File&))
{
    holder.stateFileChooser = std::make_unique<juce::FileChooser> (title, holder.getLastFile());

    holder.stateFileChooser->launchAsync (flags, [&holder, failureTitle, afterFailure, use] (const juce::FileChooser& chooser)
    {
        const auto file = chooser.getResult();

        if (file == juce::File())
            return;

        holder.setLastFile (chooser);

        if (holder.processor == nullptr)
            return;

        if (const auto result = use (*holder.processor, file); result.failed())
            showFailure (failureTitle, result.getErrorMessage() + "\n\n" + afterFailure);
    });
}
} // namespace

void askUserToLoadState (juce::StandalonePluginHolder& holder)
{
    askForStateFile (holder, "Load a saved state",
                     juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                     "Couldn't load the state", "The instrument keeps its current state.", loadStateFromFile);
}

void askUserToSaveState (juce::StandalonePluginHolder& holder)
{
    askForStateFile (holder, "Save current state",
                     juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                         | juce::FileBrowserComponent::warnAboutOverwriting,
                     "Couldn't save the state", "Any file that was there is unchanged.", saveStateToFile);
}

} // namespace tovalin::gui
