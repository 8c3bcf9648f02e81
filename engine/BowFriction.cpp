/*
 * Defines a three-float solve overload that ignores its inputs and returns zero.
 */
#include "engine/BowFriction.h"

namespace tovalin
{
float BowFriction::solve (float, float, float) noexcept { return 0.0f; }
} // namespace tovalin
