#include "standalone/ViolinStandaloneApp.h"

#include "processor/TovalinViolinProcessor.h"

namespace tovalin
{

ViolinStandaloneApp::~ViolinStandaloneApp() = default;

void ViolinStandaloneApp::onPluginCreated (juce::StandalonePluginHolder& holder, bool)
{
    if (auto* processor = dynamic_cast<TovalinViolinProcessor*> (holder.processor.get()))
        gui::attachStandaloneAudio (holder, *processor);
}

} // namespace tovalin

// The program's entry point creates this application (JUCE's plug-in client
// supplies main).
JUCE_CREATE_APPLICATION_DEFINE (tovalin::ViolinStandaloneApp)
