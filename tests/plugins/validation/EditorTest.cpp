#include "HostedInstrument.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <thread>

using namespace tovalin::test;

// The editor of the built bundle, opened the way a host opens it: in a window
// of its own on the (virtual) display, while the audio thread keeps playing.
namespace
{
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// A host's audio thread: blocks of 256 samples with a note held, until stopped.
class AudioRunning
{
public:
    explicit AudioRunning (juce::AudioPluginInstance& p) : plugin (p)
    {
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);

            while (! stop.load())
            {
                plugin.processBlock (buffer, midi);
                midi.clear();
                blocks.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });
    }

    ~AudioRunning()
    {
        stop = true;
        thread.join();
    }

    std::atomic<int> blocks { 0 };

private:
    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// The host's editor component in a window on the desktop, as hosts show it.
std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());

    if (editor != nullptr)
    {
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        pump (300);
    }

    return editor;
}

float storedScale (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto own = componentStateOf (hostState);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
    return xml != nullptr ? (float) xml->getDoubleAttribute ("uiScale", -1.0) : -1.0f;
}
} // namespace

TEST (HostEditor, OpensResizesAndClosesWhileAudioRuns)
{
    auto plugin = hosted::loadPrepared (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    const int windowsBefore = juce::Desktop::getInstance().getNumComponents();

    {
        AudioRunning audio (*plugin);
        auto editor = openEditor (*plugin);
        ASSERT_NE (editor, nullptr);

        // The plug-in's own size at its default scale, keys shown.
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 608);

        // The host resizes: the plug-in takes the new size as its scale and
        // keeps it in its saved state.
        editor->setSize (1200, 912);
        pump (300);
        EXPECT_EQ (storedScale (*plugin), 1.2f);

        editor = nullptr;
        pump (100);

        const int blocksAfterClosing = audio.blocks.load();
        pump (100);
        EXPECT_GT (audio.blocks.load(), blocksAfterClosing); // the audio went on
    }

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), windowsBefore);
    EXPECT_EQ (plugin->getActiveEditor(), nullptr);
}

TEST (HostEditor, OpensTwiceInARowAtTheScaleItWasLeft)
{
    auto plugin = hosted::loadPrepared (48000.0, 256);
    ASSERT_NE (plugin, nullptr);

    for (int round = 0; round < 2; ++round)
    {
        auto editor = openEditor (*plugin);
        ASSERT_NE (editor, nullptr) << round;
        EXPECT_EQ (editor->getWidth(), round == 0 ? 800 : 1000) << round;

        editor->setSize (1000, 760);
        pump (200);
        editor = nullptr;
        pump (100);
    }
}

TEST (HostEditor, ClosesWithAPresetChangePending)
{
    auto plugin = hosted::loadPrepared (48000.0, 256);
    ASSERT_NE (plugin, nullptr);
    auto& reverb = hosted::parameterNamed (*plugin, "Reverb");

    {
        AudioRunning audio (*plugin);
        auto editor = openEditor (*plugin);
        ASSERT_NE (editor, nullptr);

        // The first edit after a clean preset posts the preset-changed call;
        // the editor closes before it arrives, which then finds no editor.
        reverb.setValueNotifyingHost (0.9f);
        editor = nullptr;
        pump (300);

        reverb.setValueNotifyingHost (0.2f);
        pump (100);
    }

    // The instrument is still whole: its editor opens again.
    auto editor = openEditor (*plugin);
    EXPECT_NE (editor, nullptr);
}
