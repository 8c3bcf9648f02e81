#include "engine/StringMaterial.h"

#include "engine/ParameterSnapshot.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{
namespace
{
constexpr StringMaterial bright {
    { -16.5f, -17.9f, -3.2f, -3.6f, 11.7f, 0.1f, 6.2f, 5.2f, 3.1f, -12.7f, -3.0f, -12.4f },
    15.0f, 6.0f, 6.0f,
    450.0f, 0.4f, 0.7f, 48.0f, 0.15f, 500.0f
};

// Softer strings: no brightness tracking, fewer and narrower resonances that
// start higher and replace less of the dry sound.
constexpr StringMaterial mellow {
    { -16.5f, -17.9f, -3.2f, -3.6f, 11.7f, 0.1f, 6.2f, 5.2f, 3.1f, -12.7f, -3.0f, -12.4f },
    0.0f, 0.0f, 0.0f,
    1600.0f, 0.85f, 0.85f, 56.0f, 0.06f, 2200.0f
};

// Steel differs from Bright only in its level curve: less of the 360-570 Hz
// and 1.4 kHz bands, more of the top octaves.
constexpr StringMaterial steel {
    { -16.5f, -17.9f, -3.2f, -3.6f, 9.7f, -1.5f, 6.2f, 2.0f, 3.1f, -8.8f, -0.7f, -11.0f },
    15.0f, 6.0f, 6.0f,
    450.0f, 0.4f, 0.7f, 48.0f, 0.15f, 500.0f
};
} // namespace

const StringMaterial& stringMaterial (int32_t choice) noexcept
{
    return choice == MaterialChoice::mellow ? mellow : (choice == MaterialChoice::steel ? steel : bright);
}

float materialGainAt (const StringMaterial& material, float frequency) noexcept
{
    const float* levels = material.levelCurveDb;
    const float t = std::clamp (std::log2 (frequency / 60.0f) / 0.65f, 0.0f, static_cast<float> (levelCurveBands - 1));
    const int i = std::min (static_cast<int> (t), levelCurveBands - 2);
    const float u = t - static_cast<float> (i);
    const float level = levels[i] + (levels[i + 1] - levels[i]) * u;
    return std::pow (10.0f, 0.05f * level);
}

} // namespace tovalin
