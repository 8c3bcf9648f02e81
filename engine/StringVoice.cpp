#include "engine/ViolinEngine.h"

namespace tovalin
{
float ViolinEngine::stepVoice (int, const SampleControls&) noexcept { return 0.0f; }
} // namespace tovalin
