#include "engine/WoodBody.h"

namespace tovalin
{
void WoodBody::configure (double) noexcept {}
void WoodBody::clear() noexcept {}
float WoodBody::process (float m) noexcept { return m; }
} // namespace tovalin
