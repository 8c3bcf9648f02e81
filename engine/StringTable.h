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
    uint32_t frictionSeed;       // seed of the bridge-side contact's jitter (see stringAndBow for the other's)
};

inline constexpr StringConstants stringTable[stringCount] = {
    { 55, 74, 4.0 / 9.0, -3.9f, 10.0f, 0.2f, 2.73f, 3000.0, 1.0f, 0.85f, 0.35f, 0.85f, 0.7498942f, 24301u },
    { 62, 81, 2.0 / 3.0, -2.0f, 7.0f, 0.2f, 3.41f, 3000.0, 0.95f, 0.85f, 0.5f, 0.9f, 1.2589254f, 40139u },
    { 69, 88, 1.0, 0.0f, 6.0f, 0.1f, 4.37f, 6000.0, 0.85f, 1.0f, 0.75f, 1.0f, 1.0f, 55977u },
    { 76, 104, 1.5, 2.0f, 4.0f, 0.1f, 5.13f, 8000.0, 0.8f, 1.0f, 1.0f, 1.0f, 1.9952624f, 71815u },
};

// What is the same on every string: where the bow's hair meets it, how the
// finger stops it, and the rosin at both edges of the hair. The tuning and
// every retuning of a string, the strings' starting values and the finger
// planned for a note all take these numbers from here.
struct StringAndBowConstants
{
    // The bow's usual distance from the bridge, as a share of the open
    // string: where a freshly tuned string has it, and the distance against
    // which the force a string needs and the coupling of its torsional waves
    // are reckoned.
    float referenceDistance = 0.08f;
    float maxBowFraction = 0.2f; // the bow's farthest distance from the bridge, as a share of the sounding length
    float hairWidth = 0.003f;    // as a share of the open string

    // The share of the bow force at the bridge-side edge of the hair: half
    // of it on freshly tuned strings, and all of it from the first retuning
    // on, which every string gets in the first sample after its tuning.
    float contactWeightTuned = 0.5f;
    float contactWeightPlaying = 1.0f;

    float torsionCutoffHz = 3000.0f; // the torsional waves' reflection losses
    float torsionGain = 0.7f;

    // The finger on the string: an open string, a harmonic's light touch, a
    // stopped note. (A stopped finger reflects almost all of the wave.)
    float stopOpen = 0.0f;
    float stopHarmonic = 1.2f;
    float stopStopped = 100.0f;

    // The rosin, the same at both contacts of every string.
    float staticFriction = 0.8f;
    float dynamicFriction = 0.3f;
    float velocityScale = 0.1f;
    float heatGain = 0.02f;
    float heatHalfPoint = 1.0f;
    float heatSoftening = 0.25f;
    float slowHeatShare = 0.3f;
    uint32_t secondContactSeedOffset = 7919u; // the finger-side contact's jitter seed, after the string's own
};

inline constexpr StringAndBowConstants stringAndBow {};

} // namespace tovalin
