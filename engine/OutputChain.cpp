#include "engine/ViolinEngine.h"

namespace tovalin
{
void ViolinEngine::renderBlock (float* left, float* right, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        left[i] = right[i] = 0.0f;
}
} // namespace tovalin
