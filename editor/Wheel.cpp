#include "editor/Wheel.h"

#include "processor/TovalinViolinProcessor.h"

namespace tovalin
{

Wheel::Wheel (TovalinViolinProcessor& p, const juce::String& parameterId, bool pitch)
    : processor (p),
      parameter (p.getParameterTree().getParameter (parameterId)),
      isPitch (pitch)
{
    jassert (parameter != nullptr);
}

} // namespace tovalin
