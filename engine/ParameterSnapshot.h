#pragma once

#include <cstdint>

namespace tovalin
{

// Item indices of the choice parameters, as the snapshot carries them.
struct BowControl
{
    enum : int32_t { mpePressure, velocity, modWheel, breath, expression, aftertouch, modWheelPressure };
};

struct StringChoice
{
    enum : int32_t { automatic, sulG, sulD, sulA, sulE };
};

struct Articulation
{
    enum : int32_t { arco, pizzicato, harmonics };
};

struct BodyChoice
{
    enum : int32_t { smooth, wood, woodWithBowDrift };
};

struct MaterialChoice
{
    enum : int32_t { bright, mellow, steel };
};

// The parameter values the engine needs, copied once per block by the
// processor: plain units as the parameters show them, choices as item
// indices, and the few values derived from a parameter. Each field names the
// parameter it comes from.
struct ParameterSnapshot
{
    float a4 = 440.0f;                 // "a4", Hz
    float gritRoughness = 0.5f;        // from "grit": rosin noise at the contacts, friction jitter, bow noise
    float gritWobble = 1.0f;           // from "grit": unsteadiness of the bow's force and speed; scales every grit effect
    float bowWeight = 0.0f;            // "tone", -1 light to 1 heavy
    float gritBite = 0.2f;             // from "grit": how hard a stroke bites at its start
    float vibratoDepth = 0.35f;        // "vibrato", 0..1
    float vibratoRate = 5.8f;          // "vib_rate", Hz
    float vibratoDelay = 0.35f;        // "vib_delay", seconds
    float reverbAmount = 0.2f;         // "reverb", 0..1
    float roomSize = 0.5f;             // "room", 0..1
    bool stringBalance = false;        // "balance" is On
    float glideMs = 60.0f;             // "glide", milliseconds
    float attackScale = 1.0f;          // "attack", 0.25..4
    float releaseScale = 1.0f;         // "release", 0.25..4
    float velocityCurve = 0.0f;        // "vel_curve", -1..1
    float volumeDb = 0.0f;             // "volume"
    float bassDb = 0.0f;               // "eq_low"
    float trebleDb = 0.0f;             // "eq_high"
    float bendRange = 2.0f;            // "bend_range", semitones
    float mpeBendRange = 48.0f;        // "mpe_bend_range", semitones
    float sympatheticResonance = 1.0f; // "sympathy", 0..1
    float contactPoint = 0.5f;         // "contact": 0 over the fingerboard, 1 at the bridge
    int32_t bowControl = BowControl::mpePressure;       // "bow_control"
    int32_t stringChoice = StringChoice::automatic;     // "string"
    int32_t articulation = Articulation::arco;          // "articulation"
    int32_t stringMaterial = MaterialChoice::bright;    // "tone_test"
    int32_t body = BodyChoice::smooth;                  // "wood_tone"
    float idealCycle = 1.0f;           // 1 - "bowing": the share of the ideal stick-slip cycle in the bowing
};

// The three curves that turn "grit" (0..1) into the engine's grit amounts:
// piecewise linear, constant beyond their end points.
float roughnessFromGrit (float grit) noexcept;
float wobbleFromGrit (float grit) noexcept;
float biteFromGrit (float grit) noexcept;

} // namespace tovalin
