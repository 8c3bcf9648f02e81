#pragma once

#include "engine/ViolinEngine.h"

#include <memory>

namespace tovalin::test
{

// A freshly prepared engine with the given parameters applied, as the
// processor's prepareToPlay leaves it.
inline EnginePointer preparedEngine (double sampleRate, const ParameterSnapshot& snapshot = {})
{
    EnginePointer engine (createEngine (sampleRate));
    engine->setParameters (snapshot);
    return engine;
}

} // namespace tovalin::test
