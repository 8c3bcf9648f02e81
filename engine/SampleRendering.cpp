#include "engine/ViolinEngine.h"

namespace tovalin
{
void ViolinEngine::updateVoiceDynamics() noexcept {}
void ViolinEngine::renderSample (float* left, float* right) noexcept { *left = *right = 0.0f; }
} // namespace tovalin
