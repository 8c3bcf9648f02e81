#pragma once

#include "processor/TovalinViolinProcessor.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tovalin::test
{

// A processor whose data folder is a fresh temporary directory, so that no
// test ever reads the real user folder.
struct TemporaryDataFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("quillmere-test", "", false);

    TemporaryDataFolder() { folder.createDirectory(); }
    ~TemporaryDataFolder() { folder.deleteRecursively(); }

    juce::File presets() const { return folder.getChildFile ("Presets"); }
};

inline std::unique_ptr<TovalinViolinProcessor> makeProcessor (const juce::File& dataFolder)
{
    return std::make_unique<TovalinViolinProcessor> (dataFolder);
}

} // namespace tovalin::test
