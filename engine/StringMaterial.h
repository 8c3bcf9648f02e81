#pragma once

#include <cstdint>

namespace tovalin
{

constexpr int levelCurveBands = 12;

// What the "Strings" choice changes: how the body and the material bank are
// voiced, and how the output's brightness follows the playing.
struct StringMaterial
{
    // Level in dB of the body's and the material bank's modes, in twelve
    // bands at 60 x 2^(0.65 i) Hz; between bands in dB, beyond them held.
    float levelCurveDb[levelCurveBands];

    // How many dB the output's highs move per unit of bow force (from 0.55),
    // of bow weight and of contact point (from the middle). All three 0: the
    // brightness does not follow the playing at all.
    float brightnessPerForce;
    float brightnessPerWeight;
    float brightnessPerContact;

    // The material resonance bank: its modes from lowestModeHz up, so many
    // per octave, with a Q that grows with frequency (f qSlope / 2.2, within
    // 4..100); they replace part of the dry signal, which keeps
    // dryShareAboveCut of itself above dryCutHz and dryShareAbove1500Hz above
    // 1500 Hz.
    float lowestModeHz;
    float dryShareAboveCut;
    float dryShareAbove1500Hz;
    float modesPerOctave;
    float qSlope;
    float dryCutHz;

    bool followsBrightness() const noexcept
    {
        return brightnessPerForce != 0.0f || brightnessPerWeight != 0.0f || brightnessPerContact != 0.0f;
    }
};

// The material of a "Strings" choice: 1 Mellow, 2 Steel, anything else Bright.
const StringMaterial& stringMaterial (int32_t choice) noexcept;

// Linear gain of the material's level curve at frequency f.
float materialGainAt (const StringMaterial& material, float frequency) noexcept;

} // namespace tovalin
