#pragma once

#include <cstdint>

namespace tovalin
{

// Per-string pitch, bow and stick-slip tracking state. The voice step that
// drives it is ViolinEngine::stepVoice.
struct StringVoice
{
    float frequency = 220.0f;
    float logFrequency = 5.4f;
    float targetLogFrequency = 5.4f;
    float fingerStop = 0.0f;
    float targetFingerStop = 0.0f;
    float engagement = 0.0f;
    float pluckAmplitude = 0.0f;
    float pluckTime = 1.0f;
    float pluckPulse = 0.0f;
    float lastTunedBowPosition = -1.0f;
    float lastTunedFrequency = -1.0f;
    float lastTunedStop = -1.0f;
    float glideRate = 0.0f;
    float regularity = 1.0f;
    float stickSamples = 0.0f;
    float periodSamples = 0.0f;
    float intonationCents = 0.0f;
    float nominalFrequency = 220.0f;
    float idealPhase = 0.0f;
    float openIntonationCents = 0.0f;
    bool wasSticking = true;
    float forceTrim = 1.0f;
    bool ringing = false;
    int32_t harmonic = 0;
    float strokeTime = 0.0f;
    float attackWindow = 0.0f;
    bool wasBowed = false;
    float onsetCents = 0.0f;
    float vibratoOn = 0.0f;

    // Cache of the bow-distance force factor (relative bow position / 0.08)^-1.25,
    // which changes only when the waveguide is retuned.
    float forceFactorPosition = -1.0f;
    float forceFactor = 1.0f;
};

// What ViolinEngine::renderSample computes once per sample for every voice step.
struct SampleControls
{
    bool used = false;            // this string is bowed
    float engagementTarget = 1.0f; // 1, or 0.65 with two strings in use
    float beta = 0.08f;           // bow-to-bridge distance, fraction of the open string
    float force = 0.0f;           // F
    float velocity = 0.0f;        // V
    float graininess = 0.0f;
    float vibratoCents = 0.0f;
    float noiseCents = 0.0f;
    float bodyFeedback = 0.0f;    // the body's feedback of the previous sample
};

} // namespace tovalin
