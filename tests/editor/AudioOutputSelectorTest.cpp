#include "EditorTestSupport.h"
#include "TestAudioDevices.h"

#include "editor/AudioOutputSelector.h"

#include <gtest/gtest.h>

using namespace tovalin;
using test::OpenEditor;

namespace
{
// The standalone program's case: the processor holds a device manager and
// the settings action when its editor opens.
struct StandaloneEditor
{
    test::TestDeviceManager devices;
    int settingsCalls = 0;
    OpenEditor open;
    gui::AudioOutputSelector* selector = nullptr;
    juce::ComboBox* box = nullptr;

    explicit StandaloneEditor (juce::StringArray failing = {})
        : devices ({ "Speakers", "", "Headphones", "Broken" }, { "Microphone" }, std::move (failing)),
          open ([this] (TovalinViolinProcessor& p)
                { p.setStandaloneAudio (&devices.manager, [this] { ++settingsCalls; }); })
    {
        selector = test::findChild<gui::AudioOutputSelector> (open.page());
        if (selector != nullptr)
            box = dynamic_cast<juce::ComboBox*> (test::findTitled (*selector, "Output"));
    }

    // The list as the user sees it: each item's text and identifier.
    juce::StringArray items() const
    {
        juce::StringArray list;
        for (int i = 0; i < box->getNumItems(); ++i)
            list.add (box->getItemText (i) + " #" + juce::String (box->getItemId (i)));
        return list;
    }

    void choose (int id)
    {
        box->setSelectedId (id, juce::sendNotificationSync);
        test::pumpMessages();
    }
};
} // namespace

TEST (OutputSelector, OnlyTheStandaloneProgramHasOneBelowTheLastTuningRow)
{
    {
        OpenEditor plugin;
        EXPECT_EQ (test::findChild<gui::AudioOutputSelector> (plugin.page()), nullptr);
    }

    StandaloneEditor standalone;
    ASSERT_NE (standalone.selector, nullptr);
    ASSERT_NE (standalone.box, nullptr);
    auto* settings = test::findChild<SettingsPage> (standalone.open.page());
    EXPECT_EQ (standalone.selector->getParentComponent(), settings);
    EXPECT_EQ (standalone.selector->getBounds(), juce::Rectangle<int> (662, 312, 286, 50));
    EXPECT_EQ (standalone.box->getBounds(), juce::Rectangle<int> (0, 20, 286, 30));
    EXPECT_EQ (standalone.box->getTextWhenNothingSelected(), "No output");
    EXPECT_NE (test::findChild<juce::Label> (*standalone.selector,
                                             [] (juce::Label& l) { return l.getText() == "OUTPUT"; }),
               nullptr);
}

// The outputs of the current type, an empty name skipped without
// renumbering, the inputs left out; the open device selected.
TEST (OutputSelector, ListsTheOutputsAndFollowsTheDeviceManager)
{
    StandaloneEditor s;
    ASSERT_NE (s.box, nullptr);

    const juce::StringArray expected { "Speakers #1", "Headphones #3", "Broken #4", "More audio settings... #1000" };
    EXPECT_EQ (s.items(), expected);
    EXPECT_EQ (s.devices.openOutput(), "Speakers");
    EXPECT_EQ (s.box->getSelectedId(), 1);

    // A change made elsewhere (the settings dialog) is shown.
    EXPECT_EQ (s.devices.open ("Headphones"), "");
    test::pumpMessages();
    EXPECT_EQ (s.box->getSelectedId(), 3);
    EXPECT_EQ (s.items(), expected);

    s.devices.close();
    test::pumpMessages();
    EXPECT_EQ (s.box->getSelectedId(), 0); // "No output"
}

TEST (OutputSelector, ChoosingAnOutputOpensItAndTheLastItemOpensTheSettings)
{
    StandaloneEditor s;
    ASSERT_NE (s.box, nullptr);

    s.choose (3);
    EXPECT_EQ (s.devices.openOutput(), "Headphones");
    EXPECT_EQ (s.box->getSelectedId(), 3);
    EXPECT_TRUE (s.devices.manager.getAudioDeviceSetup().useDefaultOutputChannels);
    EXPECT_EQ (s.devices.manager.getAudioDeviceSetup().outputChannels.countNumberOfSetBits(), 2);

    // The settings action runs once and the selection stays on the open device.
    s.choose (gui::AudioOutputSelector::moreSettingsId);
    EXPECT_EQ (s.settingsCalls, 1);
    EXPECT_EQ (s.box->getSelectedId(), 3);
    EXPECT_EQ (s.devices.openOutput(), "Headphones");

    // With no device open, choosing the output that was open opens it again.
    s.devices.close();
    test::pumpMessages();
    ASSERT_EQ (s.box->getSelectedId(), 0);
    s.choose (3);
    EXPECT_EQ (s.devices.openOutput(), "Headphones");
    EXPECT_EQ (s.box->getSelectedId(), 3);
}

TEST (OutputSelector, ChoosingTheOpenOutputLeavesTheDeviceAlone)
{
    StandaloneEditor s;
    ASSERT_NE (s.box, nullptr);
    auto* device = s.devices.manager.getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);

    // As the box reports a choice of the item already selected.
    s.box->onChange();
    test::pumpMessages();
    EXPECT_EQ (s.devices.manager.getCurrentAudioDevice(), device);
    EXPECT_TRUE (device->isPlaying());
}
