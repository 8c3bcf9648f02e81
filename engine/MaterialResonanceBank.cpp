#include "engine/MaterialResonanceBank.h"

namespace tovalin
{
void MaterialResonanceBank::configure (double, uint32_t, const float*) noexcept {}
void MaterialResonanceBank::clear() noexcept {}
float MaterialResonanceBank::process (float) noexcept { return 0.0f; }
std::complex<double> filterResponseMagnitude (const MaterialResonanceBank&, float, double) noexcept { return 1.0; }
} // namespace tovalin
