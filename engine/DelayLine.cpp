#include "engine/DelayLine.h"

namespace tovalin
{
void DelayLine::resize (int32_t) {}
void DelayLine::clear() noexcept {}
float DelayLine::readLagrange3 (float) const noexcept { return 0.0f; }
} // namespace tovalin
