#include "engine/ViolinEngine.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{
namespace
{
// Per string, G D A E: how strongly the body drives the string and the string
// the body; how much of the bow force each string takes; how much rosin noise.
constexpr float couplingPerString[4] = { 1.0f, 0.95f, 0.85f, 0.8f };
constexpr float forceWeightPerString[4] = { 0.85f, 0.85f, 1.0f, 1.0f };
constexpr float grainWeightPerString[4] = { 0.35f, 0.5f, 0.75f, 1.0f };

constexpr float torsionCouplingPerString[4] = { 0.2f, 0.2f, 0.1f, 0.1f };
constexpr float torsionSpeedPerString[4] = { 2.73f, 3.41f, 4.37f, 5.13f };

constexpr float semitoneToLog = 0.057762265f; // ln 2 / 12
constexpr float centToLog = 0.00057762265f;   // ln 2 / 1200
} // namespace

float ViolinEngine::stepVoice (int i, const SampleControls& c) noexcept
{
    StringVoice& v = voices[i];
    StringModel& m = strings[i];
    const float dt = internalDt;
    const float rate = static_cast<float> (internalRate);

    // How far the bow sits on this string, smoothed so that moving between
    // strings and double stops crossfade instead of clicking.
    v.engagement += engagementCoef * ((c.used ? c.engagementTarget : 0.0f) - v.engagement);

    if (v.glideRate > 0.0f)
    {
        const float k = std::min (v.glideRate * dt * 3.0f, 1.0f);
        v.logFrequency += k * (v.targetLogFrequency - v.logFrequency);

        if (v.targetFingerStop > 0.0f)
            v.fingerStop += k * (v.targetFingerStop - v.fingerStop);

        if (std::fabs (v.targetLogFrequency - v.logFrequency) < 1.0e-4f)
        {
            v.glideRate = 0.0f;
            v.logFrequency = v.targetLogFrequency;
            v.fingerStop = v.targetFingerStop;
        }
    }

    // The newest held note on this string, if any, decides bends and vibrato.
    const HeldNote* note = nullptr;
    for (int j = heldNoteCount - 1; j >= 0; --j)
    {
        if (heldNotes[j].stringIndex == i)
        {
            note = &heldNotes[j];
            break;
        }
    }

    const float activity = m.activity();

    // Once the finger has nothing left to hold and the string has died away,
    // it goes back to its open pitch and can ring along sympathetically.
    if (note == nullptr && ! v.ringing && v.targetFingerStop > 0.0f && v.engagement < 0.01f && activity < 1.0e-4f)
    {
        v.fingerStop = v.targetFingerStop = 0.0f;
        v.logFrequency = v.targetLogFrequency = std::log (openFrequency[i]);
    }

    bool finished = true;
    if (v.ringing)
    {
        if (activity < 1.0e-5f)
            v.ringing = false;
        else
            finished = false;
    }

    float bend = 0.0f, cents = 0.0f, ref = 0.0f;

    if (note != nullptr)
    {
        bend = pitchBend * params.bendRange + (note->ownBend ? note->noteBend * params.mpeBendRange : 0.0f);

        if (v.harmonic != 0)
        {
            cents = ref = 0.0f;
        }
        else if (v.targetFingerStop <= 0.0f)
        {
            cents = ref = v.openIntonationCents; // an open string is never vibrated
        }
        else
        {
            const float vib = note->noVibrato ? 0.0f : 1.0f;
            cents = (c.vibratoCents * vib + c.noiseCents) * v.engagement + v.intonationCents + v.onsetCents;
            ref = v.intonationCents;
            v.vibratoOn = vib;
        }
    }
    else if (v.harmonic != 0)
    {
        cents = ref = 0.0f;
    }
    else if (! finished && v.targetFingerStop > 0.0f)
    {
        cents = v.vibratoOn * c.vibratoCents; // a released stopped note keeps its vibrato while it rings
        ref = 0.0f;
    }
    else if (v.targetFingerStop <= 0.0f)
    {
        cents = ref = v.openIntonationCents;
    }

    if (v.onsetCents != 0.0f)
        v.onsetCents = std::fabs (v.onsetCents) < 0.05f ? 0.0f : v.onsetCents * onsetCentsDecay;

    v.frequency = std::exp (v.logFrequency + bend * semitoneToLog + cents * centToLog);
    v.nominalFrequency = v.frequency * std::exp2 (-ref / 1200.0f);

    // Bending an open string upwards needs a finger on it.
    const float stop = (bend > 0.01f && v.fingerStop <= 0.0f) ? 100.0f : v.fingerStop;
    const float f = v.frequency;

    // The waveguide tuning is costly: only when something audible has moved.
    if (std::fabs (f - v.lastTunedFrequency) > 2.0e-5f * f
        || std::fabs (c.beta - v.lastTunedBowPosition) > 1.0e-4f
        || std::fabs (stop - v.lastTunedStop) > 1.0e-6f)
    {
        m.bowPosition = c.beta;
        m.maxBowFraction = 0.2f;
        m.hairWidth = 0.003f;
        m.contactWeight = 1.0f;
        m.torsionCoupling = std::min (c.beta / 0.08f, 1.0f) * torsionCouplingPerString[i];
        m.torsionSpeedRatio = torsionSpeedPerString[i];
        m.torsionCutoff = 3000.0f;
        m.torsionGain = 0.7f;
        m.tunedOpenFrequency = openFrequency[i] * std::exp2 (v.openIntonationCents / 1200.0f);
        m.openPeriod = static_cast<float> (m.sampleRate / static_cast<double> (m.tunedOpenFrequency));
        m.setFrequency (f, stop);
        v.lastTunedFrequency = f;
        v.lastTunedBowPosition = c.beta;
        v.lastTunedStop = stop;
    }

    // Low notes get the full friction jitter, notes above 250 Hz less.
    {
        const float ratio = 250.0f / f;
        const float jitter = std::min (ratio * ratio, 1.0f) * 0.03f * params.gritCurveA * params.gritCurveB;
        m.contactA.thresholdJitter = jitter;
        m.contactB.thresholdJitter = jitter;
    }

    // Pizzicato: a 2 ms velocity pulse, smoothed, pushes the string at contact B.
    if (v.pluckAmplitude > 0.0f)
    {
        const float p = pluckPole;
        const float pulse = (1.0f - p) * (v.pluckTime < 0.002f ? v.pluckAmplitude : 0.0f) + p * v.pluckPulse;
        v.pluckPulse = pulse;
        v.pluckTime += dt;

        if (v.pluckTime > 0.05f)
        {
            v.pluckAmplitude = 0.0f;
            v.pluckPulse = 0.0f;
        }

        if (pulse != 0.0f)
            m.pluckInput += pulse;
    }

    // The closer the bow to the bridge, the more force the string needs.
    if (m.relativeBowPosition != v.forceFactorPosition)
    {
        v.forceFactorPosition = m.relativeBowPosition;
        v.forceFactor = std::pow (m.relativeBowPosition / 0.08f, -1.25f);
    }

    const float force = v.forceFactor * c.force * v.engagement * forceWeightPerString[i] * v.forceTrim;

    float coupling;
    if (c.used)
    {
        if (! v.wasBowed && activity < 0.001f)
        {
            // A silent string newly under the bow starts its attack.
            v.strokeTime = 0.0f;
            v.attackWindow = 1.0f;
            v.regularity = 0.0f;
        }

        coupling = couplingPerString[i];
        v.wasBowed = true;

        if (v.attackWindow >= 1.0f)
            v.strokeTime += dt;
    }
    else
    {
        coupling = params.sympathy * couplingPerString[i];
        v.wasBowed = false;
    }

    // The attack window holds at 1 for up to 0.25 s until the cycle is regular,
    // then falls to 0 within 0.15 s.
    if (v.attackWindow > 0.0f)
    {
        const bool holding = v.attackWindow >= 1.0f && c.used && v.regularity <= 0.8f && v.strokeTime <= 0.25f;

        if (! holding)
            v.attackWindow = std::max (v.attackWindow - dt / 0.15f, 0.0f);
    }

    const float q = params.bowAmount;
    float blend = q + (1.0f - q) * std::clamp (q / 0.27f, 0.0f, 1.0f) * v.attackWindow;

    // The ideal Helmholtz cycle sticks for the share 1 - relative bow position of each period.
    bool idealSticking = true;
    if (blend > 0.0f && c.used && force > 1.0e-4f)
    {
        const float phase = v.idealPhase + v.nominalFrequency / rate;
        v.idealPhase = phase - std::floor (phase);
        idealSticking = v.idealPhase < 1.0f - m.relativeBowPosition;
    }
    else
    {
        blend = 0.0f;
    }

    m.processSample (v.engagement > 0.001f ? c.velocity : 0.0f, force, blend, idealSticking,
                     c.graininess * grainWeightPerString[i], c.bodyFeedback * coupling);

    float x = m.bridgeWave;
    if (params.balance)
    {
        float& low = balanceLow[i];
        low = flushTiny (x + (low - x) * balanceLowPole);
        x = low + (x - low) * balanceWeights[i];
    }

    const float out = (x - 0.5f * coupling * c.bodyFeedback) * couplingPerString[i];

    // Stick-slip tracking: corrects the bow force towards a regular cycle and
    // learns the intonation of the string from the measured period.
    if (! (c.used && force > 1.0e-4f))
    {
        v.regularity = 1.0f;
        v.periodSamples = 0.0f;
        return out;
    }

    float* target = nullptr;
    if (v.harmonic == 0 && ! (v.glideRate > 0.0f))
        target = v.targetFingerStop <= 0.0f ? &v.openIntonationCents : &v.intonationCents;

    const float period = rate / v.frequency;
    const float w = 1.0f - 0.6f * (1.0f - params.bowAmount);
    const bool early = ! (time - bowStartTime > 0.25);

    const bool stuck = m.contactA.sticking;
    v.periodSamples += 1.0f;

    if (stuck)
    {
        v.stickSamples += 1.0f;

        if (v.stickSamples > 1.5f * period)
        {
            // Stuck for too long: the cycle has broken down.
            v.regularity = 0.85f * v.regularity;
            v.stickSamples -= period;

            if (! early)
                v.forceTrim += 0.05f * (1.0f - v.forceTrim);
            else
                v.forceTrim = std::max (v.forceTrim * (1.0f - 0.1f * w), 0.4f);
        }

        v.wasSticking = true;
        return out;
    }

    if (v.wasSticking)
    {
        // A slip has just begun: judge the sticking phase that ended.
        const float ratio = v.stickSamples / period;

        if (ratio > 0.1f)
        {
            const float good = (ratio > 0.6f && ratio < 1.2f) ? 1.0f : 0.0f;
            v.regularity += 0.15f * (good - v.regularity);

            if (early && ratio <= 0.6f)
                v.forceTrim = std::min (v.forceTrim * (1.0f + 0.2f * w), 1.6f);
            else if (early && ratio >= 1.2f)
                v.forceTrim = std::max (v.forceTrim * (1.0f - 0.1f * w), 0.4f);
            else
                v.forceTrim += 0.05f * (1.0f - v.forceTrim);
        }

        if (target != nullptr && ratio > 0.6f && ratio < 1.2f && v.regularity > 0.8f
            && v.periodSamples > 0.8f * period && v.periodSamples < 1.25f * period)
        {
            // The measured period against the period of the uncorrected pitch.
            const float r = std::exp2 (*target / 1200.0f);
            const float dev = 1200.0f * std::log2 (v.periodSamples / (r * period));
            const float step = dev > 30.0f ? 180.0f : 6.0f * std::max (dev, -30.0f);
            *target = std::clamp (*target + step * period / rate, -50.0f, 50.0f);
        }

        if (ratio > 0.6f)
            v.periodSamples = 0.0f;

        v.stickSamples = 0.0f;
    }

    v.wasSticking = stuck;
    return out;
}

} // namespace tovalin
