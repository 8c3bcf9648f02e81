#pragma once

#include "standalone/StandaloneAppShell.h"

namespace tovalin
{

// The Quillmere Violin program: the application shell that connects each
// processor the holder creates to the holder's audio.
class ViolinStandaloneApp : public gui::StandaloneAppShell
{
public:
    ViolinStandaloneApp() = default;
    ~ViolinStandaloneApp() override;

    void onPluginCreated (juce::StandalonePluginHolder& holder, bool firstTime) override;
};

} // namespace tovalin
