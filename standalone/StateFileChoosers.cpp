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

void askUserToLoadState (juce::StandalonePluginHolder& holder)
{
    holder.stateFileChooser = std::make_unique<juce::FileChooser> ("Load a saved state", holder.getLastFile());

    holder.stateFileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                          [&holder] (const juce::FileChooser& chooser)
    {
        const auto file = chooser.getResult();

        if (file == juce::File())
            return;

        holder.setLastFile (chooser);

        if (holder.processor == nullptr)
            return;

        if (const auto loaded = loadStateFromFile (*holder.processor, file); loaded.failed())
            showFailure ("Couldn't load the state", loaded.getErrorMessage() + "\n\nThe instrument keeps its current state.");
    });
}

void askUserToSaveState (juce::StandalonePluginHolder& holder)
{
    holder.stateFileChooser = std::make_unique<juce::FileChooser> ("Save current state", holder.getLastFile());

    holder.stateFileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                              | juce::FileBrowserComponent::warnAboutOverwriting,
                                          [&holder] (const juce::FileChooser& chooser)
    {
        const auto file = chooser.getResult();

        if (file == juce::File())
            return;

        holder.setLastFile (chooser);

        if (holder.processor == nullptr)
            return;

        if (const auto saved = saveStateToFile (*holder.processor, file); saved.failed())
            showFailure ("Couldn't save the state", saved.getErrorMessage() + "\n\nAny file that was there is unchanged.");
    });
}

} // namespace tovalin::gui
