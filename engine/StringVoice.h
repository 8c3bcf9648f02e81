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
    float lastTunedBowPosition = -1.0f; // the last waveguide tuning; -1 forces the next
    float lastTunedFrequency = -1.0f;
    float lastTunedStop = -1.0f;
    float glideRate = 0.0f;           // 0: not gliding
    float regularity = 1.0f;          // 0..1: how regular the stick-slip cycle is
    float stickSamples = 0.0f;
    float periodSamples = 0.0f;
    float intonationCents = 0.0f;     // learned correction of a stopped note
    float nominalFrequency = 220.0f;  // frequency without the intonation correction
    float idealPhase = 0.0f;          // phase of the ideal stick-slip cycle
    float openIntonationCents = 0.0f; // learned correction of the open string
    bool wasSticking = true;
    float forceTrim = 1.0f;           // 0.4..1.6: bow-force correction learned from the cycle
    bool ringing = false;             // released and still sounding
    int32_t harmonic = 0;             // natural harmonic number, 0 for a normal note
    float strokeTime = 0.0f;          // seconds since this string's stroke began
    float attackWindow = 0.0f;        // 1 during the attack, falling to 0
    bool wasBowed = false;
    float onsetCents = 0.0f;          // pitch offset at the note start, decaying
    float vibratoOn = 0.0f;           // 1 when vibrato applies to this string

    // The bow-distance force factor (relative bow position / 0.08)^-1.25,
    // which changes only when the waveguide is retuned.
    float forceFactorPosition = -1.0f;
    float forceFactor = 1.0f;

    // The last exponentials of the pitch: exp of the log frequency and the
    // ratio 2^(-ref / 1200) of the nominal frequency.
    FunctionCache frequencyCache;
    FunctionCache nominalRatioCache;

    // The open string's tuning ratio 2^(openIntonationCents / 1200), and the
    // friction jitter's share for the string's pitch, min ((250 / f)^2, 1) x
    // 0.03: both follow arguments that mostly stay the same.
    FunctionCache openRatioCache;
    FunctionCache jitterShareCache;
};

} // namespace tovalin
