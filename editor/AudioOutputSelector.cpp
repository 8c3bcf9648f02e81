/*
 * Shows a heading and a combo box listing the output devices of the device manager's current type,
 * with the open device selected and a last item that calls back to open the full settings. The
 * constructor registers as a change listener, so every change in the device manager rebuilds the
 * list through refresh, and the destructor unregisters. Choosing a name writes it into the
 * manager's setup, then refreshes again.
 */
#include "editor/AudioOutputSelector.h"

#include "editor/Fonts.h"

namespace tovalin::gui
{

AudioOutputSelector::AudioOutputSelector (juce::AudioDeviceManager& manager, std::function<void()> settingsAction)
    : deviceManager (manager),
      openSettings (std::move (settingsAction))
{
    heading.setText ("OUTPUT", juce::dontSendNotification);
    heading.setJustificationType (juce::Justification::centredLeft);
    heading.setFont (font (11.0f, 2));

    box.setTitle ("Output");
    box.setTextWhenNothingSelected ("No output");
    box.onChange = [this] { onDeviceChosen(); };

    deviceManager.addChangeListener (this);
    // The list is built before the box is shown; its dontSendNotification calls keep onChange,
    // already set, from firing during the build.
    refresh();

    addAndMakeVisible (heading);
    addAndMakeVisible (box);
}

AudioOutputSelector::~AudioOutputSelector()
{
    deviceManager.removeChangeListener (this);
}

void AudioOutputSelector::resized()
{
    heading.setBounds (0, 0, getWidth(), 16);
    box.setBounds (0, 20, getWidth(), 30);
}

void AudioOutputSelector::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void AudioOutputSelector::refresh()
{
    box.clear (juce::dontSendNotification);

    const auto& types = deviceManager.getAvailableDeviceTypes();
    juce::AudioIODeviceType* type = nullptr;

    for (auto* candidate : types)
    {
        if (candidate->getTypeName() == deviceManager.getCurrentAudioDeviceType())
        {
            type = candidate;
            break;
        }
    }

    // A current type name that matches none of the listed types falls back to the first type, so
    // the box still lists outputs.
    if (type == nullptr && ! types.isEmpty())
        type = types.getFirst();

    if (type != nullptr)
    {
        const auto names = type->getDeviceNames (false);

        // Item ids stay at index plus one even when an empty name is skipped, so an id maps back
        // to the same position in names.
        for (int i = 0; i < names.size(); ++i)
            if (names[i].isNotEmpty())
                box.addItem (names[i], i + 1);

        if (deviceManager.getCurrentAudioDevice() != nullptr)
        {
            const auto open = deviceManager.getAudioDeviceSetup().outputDeviceName;
            // An open device with no name, or one not in the list, gives index -1 and so id 0,
            // which clears the selection and shows "No output".
            const int index = open.isNotEmpty() ? names.indexOf (open) : -1;
            box.setSelectedId (index + 1, juce::dontSendNotification);
        }
    }

    box.addSeparator();
    box.addItem ("More audio settings...", moreSettingsId);
}

void AudioOutputSelector::onDeviceChosen()
{
    const int id = box.getSelectedId();

    if (id == moreSettingsId)
    {
        refresh(); // the selection goes back to the open device
        if (openSettings)
            openSettings();
        return;
    }

    auto setup = deviceManager.getAudioDeviceSetup();
    const auto chosen = box.getText();

    // Id 0 means nothing is selected; picking the device that is already open does nothing.
    if (id <= 0 || (chosen == setup.outputDeviceName && deviceManager.getCurrentAudioDevice() != nullptr))
        return;

    setup.outputDeviceName = chosen;
    setup.useDefaultOutputChannels = true;

    const auto error = deviceManager.setAudioDeviceSetup (setup, true);

    if (error.isNotEmpty())
        juce::NativeMessageBox::showAsync (juce::MessageBoxOptions()
                                               .withIconType (juce::MessageBoxIconType::WarningIcon)
                                               .withTitle ("Couldn't open " + chosen)
                                               .withMessage (error)
                                               .withButton ("OK")
                                               .withAssociatedComponent (this),
                                           static_cast<juce::ModalComponentManager::Callback*> (nullptr));

    // The list is rebuilt after the attempt so the box shows whichever device is open, also after
    // a failure.
    refresh();
}

} // namespace tovalin::gui
