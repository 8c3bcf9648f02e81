#pragma once

#include "processor/TovalinViolinProcessor.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <string>

namespace tovalin::test
{

// A processor whose data folder is a fresh temporary directory, so that no
// test ever reads the real user folder.
struct TemporaryDataFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("quillmere-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), "", false);

    TemporaryDataFolder() { folder.createDirectory(); }
    ~TemporaryDataFolder() { folder.deleteRecursively(); }

    juce::File presets() const { return folder.getChildFile ("Presets"); }
};

// What only the tests may do to a processor: put it into states that the
// editor and hosts cannot reach directly.
struct ProcessorAccess
{
    static void setPresetKey (TovalinViolinProcessor& processor, const std::string& key)
    {
        processor.currentPresetKey.set (key);
    }

    static void markPresetModified (TovalinViolinProcessor& processor) { processor.presetDirty = true; }

    // The live state as the audio thread writes it, for the editor's tests.
    static LiveState& live (TovalinViolinProcessor& processor) { return processor.live; }

    static void clearPresets (TovalinViolinProcessor& processor)
    {
        processor.presetLibrary.factory.clear();
        processor.presetLibrary.user.clear();
    }
};

inline std::unique_ptr<TovalinViolinProcessor> makeProcessor (const juce::File& dataFolder)
{
    return std::make_unique<TovalinViolinProcessor> (dataFolder);
}

// Runs the message loop until the condition holds: what the processor
// announces from a timer arrives within a few milliseconds, later on a
// loaded machine.
template <typename Condition>
void pumpMessagesUntil (Condition&& condition)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;

    while (! condition() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

} // namespace tovalin::test
