#pragma once

#include <cstdint>

namespace tovalin
{

constexpr int stringCount = 4;

// What differs from string to string. Everywhere in the engine a string's
// index is 0 for G, 1 for D, 2 for A and 3 for E.
struct StringConstants
{
    int32_t openNote;            // MIDI note of the open string
    int32_t highestNote;         // the highest note the string choice gives it
    double openRatio;            // open frequency over "a4": tuned in pure fifths from A
    float fifthsOffsetCents;     // the open string against equal temperament
    float openIntonationCents;   // the open string's own intonation when tuned
    float torsionCoupling;       // coupling of the torsional waves at the bow
    float torsionSpeedRatio;     // torsional over transverse wave speed
    double nutCutoffHz;          // corner of the nut's reflection loss
    float bodyCoupling;          // how strongly body and string drive each other
    float forceWeight;           // share of the bow force the string takes
    float grainWeight;           // share of the rosin noise
    float slipFeed;              // share of the bow noise a slipping string sends into the body
    float balanceWeight;         // the string's highs with "String Balance" on (-2.5, +2, 0, +6 dB)
    uint32_t frictionSeed;       // seed of the bridge-side contact's jitter (the other contact: + 7919)
};

inline constexpr StringConstants stringTable[stringCount] = {
    { 55, 74, 4.0 / 9.0, -3.9f, 10.0f, 0.2f, 2.73f, 3000.0, 1.0f, 0.85f, 0.35f, 0.85f, 0.7498942f, 24301u },
    { 62, 81, 2.0 / 3.0, -2.0f, 7.0f, 0.2f, 3.41f, 3000.0, 0.95f, 0.85f, 0.5f, 0.9f, 1.2589254f, 40139u },
    { 69, 88, 1.0, 0.0f, 6.0f, 0.1f, 4.37f, 6000.0, 0.85f, 1.0f, 0.75f, 1.0f, 1.0f, 55977u },
    { 76, 104, 1.5, 2.0f, 4.0f, 0.1f, 5.13f, 8000.0, 0.8f, 1.0f, 1.0f, 1.0f, 1.9952624f, 71815u },
};

} // namespace tovalin
