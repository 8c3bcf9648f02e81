#include "engine/BodyResonator.h"

namespace tovalin
{
void BodyResonator::configure (double rate, uint32_t, const float*) noexcept { sampleRate = rate; }
void BodyResonator::clear() noexcept {}
void BodyResonator::process (float, float& left, float& right) noexcept { left = right = 0.0f; }
} // namespace tovalin
