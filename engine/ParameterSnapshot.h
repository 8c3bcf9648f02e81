#pragma once

#include <cstdint>

namespace tovalin
{

// The parameter values the engine needs, copied once per block by the
// processor. Plain units as the parameters show them; choices as item indices.
struct ParameterSnapshot
{
    float a4 = 440.0f;
    float gritCurveA = 0.5f;
    float gritCurveB = 1.0f;
    float tone = 0.0f;
    float gritCurveC = 0.2f;
    float vibrato = 0.35f;
    float vibRate = 5.8f;
    float vibDelay = 0.35f;
    float reverb = 0.2f;
    float room = 0.5f;
    bool balance = false;
    float glide = 60.0f;
    float attack = 1.0f;
    float release = 1.0f;
    float velCurve = 0.0f;
    float volume = 0.0f;
    float eqLow = 0.0f;
    float eqHigh = 0.0f;
    float bendRange = 2.0f;
    float mpeBendRange = 48.0f;
    float sympathy = 1.0f;
    float contact = 0.5f;
    int32_t bowControl = 0;   // 0 MPE Pressure .. 6 Mod Wheel Pressure
    int32_t stringChoice = 0; // 0 Auto, 1 Sul G .. 4 Sul E
    int32_t articulation = 0; // 0 Arco, 1 Pizzicato, 2 Harmonics
    int32_t toneTest = 0;     // string material: 0 Bright, 1 Mellow, 2 Steel
    int32_t woodTone = 0;     // body: 0 Smooth, 1 Wood, 2 Wood + Bow Drift
    float bowAmount = 1.0f;   // 1 - "bowing"
};

// The three curves that turn "grit" (0..1) into the engine's grit amounts:
// piecewise linear, constant beyond their end points.
float gritCurveA (float grit) noexcept;
float gritCurveB (float grit) noexcept;
float gritCurveC (float grit) noexcept;

} // namespace tovalin
