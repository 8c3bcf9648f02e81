#pragma once

namespace tovalin
{

constexpr int materialValueCount = 21;

// Writes the 21 string-material values of a "Strings" choice: 1 Mellow,
// 2 Steel, anything else Bright. Indices 0-11 are the level curve in dB,
// 12-14 the brightness weights, 15-20 the material bank's parameters.
void setStringMaterialTables (float* values, int index) noexcept;

// Linear gain of the material's level curve at frequency f.
float materialGainAt (const float* values, float frequency) noexcept;

} // namespace tovalin
