#pragma once

#include "engine/FunctionCache.h"
#include "engine/StringTable.h"

#include <cstdint>

namespace tovalin
{

// One string's pitch, bow and stick-slip tracking state; BowedStrings steps
// it together with the string's waveguide. A voice takes 128 bytes (aligned
// to 32): the steps find voice i often, and with a power of two that is a
// shift rather than a multiplication.
struct alignas (32) StringVoice
{
    float frequency = 220.0f;
    float logFrequency = 5.4f;
    float targetLogFrequency = 5.4f;
    float fingerStop = 0.0f;          // one of stringAndBow's stops (open, harmonic, stopped); glides to the target
    float targetFingerStop = 0.0f;
    float engagement = 0.0f;          // 0..1: how far the bow is on this string, smoothed
    float pluckAmplitude = 0.0f;      // a pending pizzicato impulse, 0 when none
    float pluckTime = 1.0f;
    float pluckPulse = 0.0f;
    float glideRate = 0.0f;           // 0: not gliding
    float regularity = 1.0f;          // 0..1: how regular the stick-slip cycle is
    float stickSamples = 0.0f;
    float periodSamples = 0.0f;
    float intonationCents = 0.0f;     // learned correction of a stopped note
    float nominalFrequency = 220.0f;  // frequency without the intonation correction
    float idealPhase = 0.0f;          // phase of the ideal stick-slip cycle
    float openIntonationCents = 0.0f; // learned correction of the open string
    float forceTrim = 1.0f;           // 0.4..1.6: bow-force correction learned from the cycle
    int32_t harmonic = 0;             // natural harmonic number, 0 for a normal note
    float strokeTime = 0.0f;          // seconds since this string's stroke began
    float attackWindow = 0.0f;        // 1 during the attack, falling to 0
    float onsetCents = 0.0f;          // pitch offset at the note start, decaying
    float vibratoOn = 0.0f;           // 1 when vibrato applies to this string
    bool wasSticking = true;          // contact A stuck at the last tracked sample
    bool ringing = false;             // released and still sounding
    bool wasBowed = false;            // bowed in the previous sample

    // What the string's waveguide was last tuned for. The waveguide is
    // retuned only once the pitch, the bow's distance or the finger has
    // moved past a small step from these, so they shape the sound and are
    // kept with the voice's state; -1 (as a new tuning of the strings sets
    // them) makes the next sample tune it.
    struct TunedFor
    {
        float bowPosition = -1.0f;
        float frequency = -1.0f;
        float stop = -1.0f;
    };

    TunedFor tunedFor;
};

static_assert (sizeof (StringVoice) == 128, "a voice is found by a shift");

// The four voices' costly functions of values that mostly stay the same from
// one sample to the next (a pitch without bend or vibrato, a bow's distance
// that has not moved), each function's four side by side. Each remembers its
// last argument, so what it gives is exactly what the function gives for
// it: nothing here is ever stale, and nothing ever needs dropping (a reset
// of the voices keeps it).
struct VoiceMemo
{
    // (relative bow position / reference distance)^-1.25, by the position
    // (-1: none yet), which moves only with a retuning.
    float forceFactorPosition[stringCount] = { -1.0f, -1.0f, -1.0f, -1.0f };
    float forceFactor[stringCount] = { 1.0f, 1.0f, 1.0f, 1.0f };

    FunctionCache frequency[stringCount];    // exp of the log frequency with bend and cents
    FunctionCache nominalRatio[stringCount]; // 2^(-ref / 1200) of the nominal frequency, by ref
    FunctionCache openRatio[stringCount];    // 2^(openIntonationCents / 1200), the open string's tuning ratio
    FunctionCache jitterShare[stringCount];  // min ((250 / f)^2, 1) x 0.03, the friction jitter's share for the pitch
};

} // namespace tovalin
