#include "engine/StringMaterial.h"

namespace tovalin
{
void setStringMaterialTables (float*, int) noexcept {}
float materialGainAt (const float*, float) noexcept { return 1.0f; }
} // namespace tovalin
