#pragma once

#include "engine/FunctionCache.h"

#include <cstdint>

namespace tovalin
{

// One string's pitch, bow and stick-slip tracking state; BowedStrings steps
// it together with the string's waveguide.
struct StringVoice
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

    // The voice's costly functions of values that mostly stay the same from
    // one sample to the next (a pitch without bend or vibrato, a bow's
    // distance that has not moved). Each remembers its last argument bit for
    // bit, so what it gives is exactly what the function gives: nothing here
    // is ever stale, and nothing ever needs dropping (a reset starts afresh).
    struct Memo
    {
        FunctionCache forceFactor;  // (relative bow position / reference distance)^-1.25, by the position
        FunctionCache frequency;    // exp of the log frequency with bend and cents
        FunctionCache nominalRatio; // 2^(-ref / 1200) of the nominal frequency, by ref
        FunctionCache openRatio;    // 2^(openIntonationCents / 1200), the open string's tuning ratio
        FunctionCache jitterShare;  // min ((250 / f)^2, 1) x 0.03, the friction jitter's share for the pitch
    };

    Memo memo;
};

} // namespace tovalin
