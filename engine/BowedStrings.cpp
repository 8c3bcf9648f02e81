#include "engine/BowedStrings.h"

#include "engine/EngineKernels.h"
#include "engine/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace tovalin
{
namespace
{
constexpr double twoPi = 6.283185307179586;

constexpr float semitoneToLog = 0.057762265f; // ln 2 / 12
constexpr float centToLog = 0.00057762265f;   // ln 2 / 1200

// The sounding and the nominal frequency of the voice's log frequency with a
// bend (semitones) and cents, the nominal one without the ref cents. Strings
// without a bent or vibrated note keep their pitch: the exponentials are
// evaluated only when their arguments change.
inline void setFrequencies (StringVoice& v, VoiceMemo& memo, int i, float bend, float cents, float ref) noexcept
{
    v.frequency = memo.frequency[i].get (v.logFrequency + bend * semitoneToLog + cents * centToLog,
                                         [] (float x) { return std::exp (x); });
    v.nominalFrequency = v.frequency * memo.nominalRatio[i].get (ref, [] (float r) { return std::exp2 (-r / 1200.0f); });
}

// The pitch of a string with no note and no bend: its open string (or the
// harmonic touched on it), the open string with its own intonation.
void setRestingPitch (StringVoice& v, VoiceMemo& memo, int i) noexcept
{
    const float cents = v.harmonic != 0 ? 0.0f : v.openIntonationCents;
    setFrequencies (v, memo, i, 0.0f, cents, cents);
}
} // namespace

void BowedStrings::prepare (double internalRate)
{
    waveguides.prepare (internalRate);

    dt = static_cast<float> (1.0 / internalRate);
    rate = static_cast<float> (internalRate);
    engagementCoef = 1.0f - std::exp (-dt / 0.012f);
    pluckPole = static_cast<float> (std::exp (-twoPi * 1800.0 / internalRate));
    onsetCentsDecay = static_cast<float> (std::exp (-1.0 / (0.04 * internalRate)));
    balanceLowPole = static_cast<float> (std::exp (-twoPi * 700.0 / internalRate));
}

void BowedStrings::release() noexcept
{
    waveguides.release();
}

void BowedStrings::reset() noexcept
{
    waveguides.clear();

    for (auto& voice : voices)
        voice = StringVoice();

    rest.forget();

    std::fill (std::begin (balanceLow), std::end (balanceLow), 0.0f);
}

void BowedStrings::tune (float a4) noexcept
{
    for (int i = 0; i < stringCount; ++i)
        openFrequency[i] = static_cast<float> (static_cast<double> (a4) * stringTable[i].openRatio);

    auto& w = waveguides;
    const double fs = w.sampleRate;
    const auto p = [fs] (double hz) { return static_cast<float> (std::exp (-twoPi * std::min (0.45 * fs, hz) / fs)); };

    for (int i = 0; i < stringCount; ++i)
    {
        const auto& constants = stringTable[i];
        auto& voice = voices[i];
        const float f = openFrequency[i];

        w.placeBow (i, stringAndBow.referenceDistance, stringAndBow.contactWeightTuned, constants.torsionCoupling,
                    constants.torsionSpeedRatio);
        w.tunedOpenFrequency[i] = f;
        w.openPeriod[i] = static_cast<float> (fs / static_cast<double> (f));

        const auto setLoss = [i] (OnePoleLosses& loss, float pole, float gain)
        {
            loss.pole[i] = pole;
            loss.gain[i] = gain;
        };

        setLoss (w.bridgeLoss, p (8000.0 * std::sqrt (static_cast<double> (f) / 440.0)), 0.998f);
        setLoss (w.nutLoss, p (constants.nutCutoffHz), 0.998f);
        setLoss (w.fingerLossBack, p (8000.0), 0.997f);
        setLoss (w.fingerLossOut, p (8000.0), 0.997f);
        setLoss (w.torsionBridgeLoss, p (static_cast<double> (w.torsionCutoff[i])), w.torsionGain[i]);
        setLoss (w.torsionFingerLoss, p (static_cast<double> (w.torsionCutoff[i])), w.torsionGain[i]);

        BowFriction* contacts[2] = { &w.contactA, &w.contactB };

        for (int c = 0; c < 2; ++c)
        {
            auto& contact = *contacts[c];
            contact.useRosin (i);
            contact.fastHeatPole[i] = static_cast<float> (std::exp (-1000.0 / fs));
            contact.slowHeatPole[i] = static_cast<float> (std::exp (-1000.0 / (150.0 * fs)));
            contact.noiseState[i] = c == 0 ? constants.frictionSeed : constants.frictionSeed + stringAndBow.secondContactSeedOffset;
        }

        voice.frequency = f;
        voice.logFrequency = voice.targetLogFrequency = std::log (f);
        voice.fingerStop = voice.targetFingerStop = stringAndBow.stopOpen;
        voice.tunedFor = StringVoice::TunedFor();
        voice.openIntonationCents = constants.openIntonationCents;

        w.setFrequency (i, f, stringAndBow.stopOpen);
    }

    rest.forget();
}

BowedStrings::Output BowedStrings::process (const StringControls& controls, const EngineKernels* kernels) noexcept
{
    // Each voice tunes and drives its string, the four strings take one step
    // together, then each voice hears its string. Within a sample the strings
    // depend on nothing but their own state and the controls.
    if (restAll (controls))
        return { 0.0f, 0.0f };

    float coupling[stringCount];

    for (int i = 0; i < stringCount; ++i)
    {
        if (Rest::stringResting (voices[i], controls, i))
        {
            coupling[i] = driveRestingString (i, controls);
        }
        else
        {
            rest.stringRested[i] = false;
            coupling[i] = driveString (i, controls);
        }
    }

    // Strings at rest stay at rest unless something reaches them.
    if (waveguides.silent() && StringWaveguides::leavesSilent (inputs))
    {
        waveguides.rest();
    }
    else
    {
        // Low notes get the full friction jitter, notes above 250 Hz less.
        for (int i = 0; i < stringCount; ++i)
        {
            const float share = voiceMemo.jitterShare[i].get (voices[i].frequency, [] (float f)
            {
                const float ratio = 250.0f / f;
                return std::min (ratio * ratio, 1.0f) * 0.03f;
            });
            const float jitter = share * controls.gritRoughness * controls.gritWobble;
            waveguides.contactA.thresholdJitter[i] = jitter;
            waveguides.contactB.thresholdJitter[i] = jitter;
        }

        waveguides.process (inputs, kernels);
    }

    Output out { 0.0f, 0.0f };

    for (int i = 0; i < stringCount; ++i)
        out.sum += hearString (i, controls, coupling[i], inputs.force[i]);

    for (int i = 0; i < stringCount; ++i)
        if (controls.used[i] && ! waveguides.contactA.isSticking (i))
            out.slipFeed += voices[i].engagement * stringTable[i].slipFeed;

    return out;
}

void BowedStrings::retune (int i, float distance, float stop) noexcept
{
    StringVoice& v = voices[i];
    StringWaveguides& w = waveguides;
    const auto& constants = stringTable[i];
    const float f = v.frequency;

    w.placeBow (i, distance, stringAndBow.contactWeightPlaying,
                std::min (distance / stringAndBow.referenceDistance, 1.0f) * constants.torsionCoupling, constants.torsionSpeedRatio);
    w.tunedOpenFrequency[i] = openFrequency[i] * voiceMemo.openRatio[i].get (v.openIntonationCents, [] (float cents) { return std::exp2 (cents / 1200.0f); });
    w.openPeriod[i] = static_cast<float> (w.sampleRate / static_cast<double> (w.tunedOpenFrequency[i]));
    w.setFrequency (i, f, stop);
    v.tunedFor = { distance, f, stop };
}

BowedStrings::Output BowedStrings::stepSettled (float distance) noexcept
{
    // An engagement whose smoothing gave back its own bits has
    // reached the value it keeps for good.
    if (! rest.engagementsStill)
    {
        bool still = true;

        for (auto& v : voices)
        {
            const float engagement = v.engagement;
            v.engagement += engagementCoef * (0.0f - engagement);
            still = still && std::memcmp (&engagement, &v.engagement, sizeof (engagement)) == 0;
        }

        rest.engagementsStill = still;
    }

    for (int i = 0; i < stringCount; ++i)
        if (std::fabs (distance - voices[i].tunedFor.bowPosition) > 1.0e-4f)
            retune (i, distance, voices[i].fingerStop);

    return { 0.0f, 0.0f };
}

inline bool BowedStrings::restAll (const StringControls& c) noexcept
{
    const bool quiet = Rest::quiet (c.used, c.force, c.bodyFeedback);

    // Within a part, strings that have come to rest stay so while the bow and
    // the body stay away: nothing else about them can change between two
    // samples, and their pitch is what it was. Only the engagement and the
    // tuning move on. The tuning was brought up to this pitch and finger
    // when they came to rest (and a retuning keeps it there), so only the
    // bow's distance can move it now.
    if (rest.settled)
    {
        if (quiet)
        {
            stepSettled (c.distance);
            return true;
        }

        rest.settled = false;
        return false;
    }

    // Silent strings, none with anything of its own going on, no bow force,
    // no feedback from the body, and every engagement below the point where
    // a string would feel the bow's velocity: nothing can reach the strings,
    // and they give 0.
    if (! (quiet && waveguides.silent()))
        return false;

    float engagement[stringCount];

    for (int i = 0; i < stringCount; ++i)
    {
        engagement[i] = voices[i].engagement + engagementCoef * (0.0f - voices[i].engagement);

        if (! Rest::stringAsleep (voices[i], c, i, engagement[i], balanceLow[i]))
            return false;
    }

    // Of each voice's step only what keeps moving: the engagement, the pitch
    // (unchanged unless the note changed), the tuning (which follows the
    // bow's position even now) and the cycle tracking's resting values. The
    // waveguides stay silent; their inputs, the friction jitter and the force
    // factor are brought up to date when the strings next run.
    for (int i = 0; i < stringCount; ++i)
    {
        StringVoice& v = voices[i];
        v.engagement = engagement[i];

        setRestingPitch (v, voiceMemo, i);

        tuneIfMoved (i, c, v.fingerStop);

        v.wasBowed = false;
        v.regularity = 1.0f;
        v.periodSamples = 0.0f;
    }

    rest.settled = true;
    rest.engagementsStill = false;
    return true;
}

inline float BowedStrings::driveRestingString (int i, const StringControls& c) noexcept
{
    // What driveString does for such a string: no bow on it, no note, no
    // glide, pluck, onset offset or attack, an open string (or a harmonic
    // touch on it) that rings only along with the body.
    StringVoice& v = voices[i];

    v.engagement += engagementCoef * (0.0f - v.engagement);

    // A string that rested in the part's previous sample too has the pitch it
    // had then (nothing that moves a pitch runs for a resting string), and
    // its tuning was brought up to that pitch and finger: only the bow's
    // distance can move the tuning.
    if (rest.stringRested[i])
    {
        if (std::fabs (c.distance - v.tunedFor.bowPosition) > 1.0e-4f)
            retune (i, c.distance, v.fingerStop);
    }
    else
    {
        setRestingPitch (v, voiceMemo, i);

        tuneIfMoved (i, c, v.fingerStop);
        rest.stringRested[i] = true;
    }

    const float force = stringForce (i, c);
    const float coupling = c.sympatheticResonance * stringTable[i].bodyCoupling;
    v.wasBowed = false;

    handInputs (i, c, force, coupling, { 0.0f, true });
    return coupling;
}

// The phases of driveString, in the order it runs them.

inline void BowedStrings::glide (StringVoice& v) noexcept
{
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
}

inline bool BowedStrings::followRelease (int i, const StringControls& c, float activity) noexcept
{
    StringVoice& v = voices[i];

    // Once the finger has nothing left to hold and the string has died away,
    // it goes back to its open pitch and can ring along sympathetically.
    if (! c.held[i] && ! v.ringing && v.targetFingerStop > 0.0f && v.engagement < 0.01f && activity < 1.0e-4f)
    {
        v.fingerStop = v.targetFingerStop = stringAndBow.stopOpen;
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

    return finished;
}

inline BowedStrings::PitchOffsets BowedStrings::pitchOffsets (int i, const StringControls& c, bool finished) noexcept
{
    StringVoice& v = voices[i];

    // The newest held note on this string, if any, decides bends and vibrato.
    PitchOffsets o { 0.0f, 0.0f, 0.0f };

    if (c.held[i])
    {
        o.bend = c.bend[i];

        if (v.harmonic != 0)
        {
            o.cents = o.ref = 0.0f;
        }
        else if (v.targetFingerStop <= 0.0f)
        {
            o.cents = o.ref = v.openIntonationCents; // an open string is never vibrated
        }
        else
        {
            const float vib = c.noVibrato[i] ? 0.0f : 1.0f;
            o.cents = (c.vibratoCents * vib + c.noiseCents) * v.engagement + v.intonationCents + v.onsetCents;
            o.ref = v.intonationCents;
            v.vibratoOn = vib;
        }
    }
    else if (v.harmonic != 0)
    {
        o.cents = o.ref = 0.0f;
    }
    else if (! finished && v.targetFingerStop > 0.0f)
    {
        o.cents = v.vibratoOn * c.vibratoCents; // a released stopped note keeps its vibrato while it rings
        o.ref = 0.0f;
    }
    else if (v.targetFingerStop <= 0.0f)
    {
        o.cents = o.ref = v.openIntonationCents;
    }

    return o;
}

inline void BowedStrings::stepPluck (int i) noexcept
{
    StringVoice& v = voices[i];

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
            waveguides.pluckInput[i] += pulse;
    }
}

inline float BowedStrings::followStroke (int i, const StringControls& c, float activity) noexcept
{
    StringVoice& v = voices[i];
    const auto& constants = stringTable[i];

    float coupling;
    if (c.used[i])
    {
        if (! v.wasBowed && activity < 0.001f)
        {
            // A silent string newly under the bow starts its attack.
            v.strokeTime = 0.0f;
            v.attackWindow = 1.0f;
            v.regularity = 0.0f;
        }

        coupling = constants.bodyCoupling;
        v.wasBowed = true;

        if (v.attackWindow >= 1.0f)
            v.strokeTime += dt;
    }
    else
    {
        coupling = c.sympatheticResonance * constants.bodyCoupling;
        v.wasBowed = false;
    }

    // The attack window holds at 1 for up to 0.25 s until the cycle is regular,
    // then falls to 0 within 0.15 s.
    if (v.attackWindow > 0.0f)
    {
        const bool holding = v.attackWindow >= 1.0f && c.used[i] && v.regularity <= 0.8f && v.strokeTime <= 0.25f;

        if (! holding)
            v.attackWindow = std::max (v.attackWindow - dt / 0.15f, 0.0f);
    }

    return coupling;
}

inline BowedStrings::IdealCycle BowedStrings::clockIdealCycle (int i, const StringControls& c, float force) noexcept
{
    StringVoice& v = voices[i];
    IdealCycle cycle { c.idealCycle + c.attackIdealShare * v.attackWindow, true };

    // The ideal Helmholtz cycle sticks for the share 1 - relative bow position of each period.
    if (cycle.blend > 0.0f && c.used[i] && force > 1.0e-4f)
    {
        const float phase = v.idealPhase + v.nominalFrequency / rate;
        v.idealPhase = phase - std::floor (phase);
        cycle.idealSticking = v.idealPhase < 1.0f - waveguides.relativeBowPosition[i];
    }
    else
    {
        cycle.blend = 0.0f;
    }

    return cycle;
}

inline void BowedStrings::handInputs (int i, const StringControls& c, float force, float coupling, IdealCycle cycle) noexcept
{
    inputs.bowVelocity[i] = voices[i].engagement > 0.001f ? c.velocity : 0.0f;
    inputs.force[i] = force;
    inputs.blend[i] = cycle.blend;
    inputs.idealSticking[i] = cycle.idealSticking ? -1 : 0;
    inputs.graininess[i] = c.graininess * stringTable[i].grainWeight;
    inputs.bodyInput[i] = c.bodyFeedback * coupling;
}

float BowedStrings::driveString (int i, const StringControls& c) noexcept
{
    StringVoice& v = voices[i];

    // How far the bow sits on this string, smoothed so that moving between
    // strings and double stops crossfade instead of clicking.
    v.engagement += engagementCoef * ((c.used[i] ? c.engagementTarget : 0.0f) - v.engagement);

    glide (v);

    const float activity = waveguides.activity (i);
    const bool finished = followRelease (i, c, activity);
    const PitchOffsets pitch = pitchOffsets (i, c, finished);

    if (v.onsetCents != 0.0f)
        v.onsetCents = std::fabs (v.onsetCents) < 0.05f ? 0.0f : v.onsetCents * onsetCentsDecay;

    setFrequencies (v, voiceMemo, i, pitch.bend, pitch.cents, pitch.ref);

    // Bending an open string upwards needs a finger on it.
    const float stop = (pitch.bend > 0.01f && v.fingerStop <= 0.0f) ? stringAndBow.stopStopped : v.fingerStop;

    tuneIfMoved (i, c, stop);
    stepPluck (i);

    const float force = stringForce (i, c);
    const float coupling = followStroke (i, c, activity);

    handInputs (i, c, force, coupling, clockIdealCycle (i, c, force));
    return coupling;
}

inline float BowedStrings::hearString (int i, const StringControls& c, float coupling, float force) noexcept
{
    StringVoice& v = voices[i];
    const auto& constants = stringTable[i];

    float x = waveguides.bridgeWave[i];
    if (c.stringBalance)
    {
        float& low = balanceLow[i];
        low = flushTiny (x + (low - x) * balanceLowPole);
        x = low + (x - low) * constants.balanceWeight;
    }

    const float out = (x - 0.5f * coupling * c.bodyFeedback) * constants.bodyCoupling;

    // Stick-slip tracking: corrects the bow force towards a regular cycle and
    // learns the intonation of the string from the measured period.
    if (! (c.used[i] && force > 1.0e-4f))
    {
        v.regularity = 1.0f;
        v.periodSamples = 0.0f;
    }
    else
    {
        trackCycle (i, c);
    }

    return out;
}

void BowedStrings::trackCycle (int i, const StringControls& c) noexcept
{
    StringVoice& v = voices[i];
    float* target = nullptr;
    if (v.harmonic == 0 && ! (v.glideRate > 0.0f))
        target = v.targetFingerStop <= 0.0f ? &v.openIntonationCents : &v.intonationCents;

    const float period = rate / v.frequency;
    const float w = 1.0f - 0.6f * (1.0f - c.idealCycle);

    const bool stuck = waveguides.contactA.isSticking (i);
    v.periodSamples += 1.0f;

    if (stuck)
    {
        v.stickSamples += 1.0f;

        if (v.stickSamples > 1.5f * period)
        {
            // Stuck for too long: the cycle has broken down.
            v.regularity = 0.85f * v.regularity;
            v.stickSamples -= period;

            if (! c.early)
                v.forceTrim += 0.05f * (1.0f - v.forceTrim);
            else
                v.forceTrim = std::max (v.forceTrim * (1.0f - 0.1f * w), 0.4f);
        }

        v.wasSticking = true;
        return;
    }

    if (v.wasSticking)
    {
        // A slip has just begun: judge the sticking phase that ended.
        const float ratio = v.stickSamples / period;

        if (ratio > 0.1f)
        {
            const float good = (ratio > 0.6f && ratio < 1.2f) ? 1.0f : 0.0f;
            v.regularity += 0.15f * (good - v.regularity);

            if (c.early && ratio <= 0.6f)
                v.forceTrim = std::min (v.forceTrim * (1.0f + 0.2f * w), 1.6f);
            else if (c.early && ratio >= 1.2f)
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
}

void BowedStrings::planNote (const HeldNote& note, bool legato, float a4, float glideMs, uint32_t& noteRandom) noexcept
{
    const int32_t s = note.stringIndex;
    const int32_t h = note.harmonic;
    auto& voice = voices[s];

    float frequency;
    bool open = false;

    if (h > 0)
    {
        frequency = static_cast<float> (h) * openFrequency[s];
    }
    else if (note.note == stringTable[s].openNote)
    {
        frequency = openFrequency[s];
        open = true;
    }
    else
    {
        frequency = a4 * std::exp2 (static_cast<float> (note.note - 69) / 12.0f);
    }

    const float logFrequency = std::log (frequency);

    // A legato note on a string that still sounds slides there instead of jumping.
    const bool gliding = legato && waveguides.activity (s) > 0.001f;

    if (gliding)
        voice.glideRate = glideMs > 0.0f && voice.fingerStop > 0.5f ? 1000.0f / glideMs : 166.66667f;
    else
    {
        voice.glideRate = 0.0f;
        voice.logFrequency = logFrequency;
    }

    voice.targetLogFrequency = logFrequency;

    const float stop = open ? stringAndBow.stopOpen : (h > 0 ? stringAndBow.stopHarmonic : stringAndBow.stopStopped);
    voice.targetFingerStop = stop;
    if (! gliding)
        voice.fingerStop = stop;

    voice.harmonic = h;
    voice.ringing = false;

    if (! legato)
    {
        voice.intonationCents = 0.0f;
        voice.regularity = 0.0f;
        voice.idealPhase = 0.0f;
        voice.forceTrim = 1.0f;
    }

    // Some fingered notes start slightly off pitch, mostly flat, the way a
    // player's finger lands; open strings, harmonics, MPE notes and slow
    // glides land exactly.
    const uint32_t r1 = xorshift32 (noteRandom);
    const uint32_t r2 = xorshift32 (noteRandom);
    voice.onsetCents = 0.0f;

    if (! open && ! note.ownBend && h == 0 && (voice.glideRate <= 0.0f || voice.glideRate >= 165.0f))
    {
        const float u = uniformFrom (r1);

        if (u < 0.3f)
        {
            const float amount = (0.4f + 0.6f * uniformFrom (r2)) * 5.0f;
            voice.onsetCents = u < 0.225f ? -amount : amount;
        }
    }
}

void BowedStrings::pluck (int32_t stringIndex, float amplitude) noexcept
{
    voices[stringIndex].pluckAmplitude = amplitude;
    voices[stringIndex].pluckTime = 0.0f;
}

void BowedStrings::startAttack (int32_t stringIndex) noexcept
{
    voices[stringIndex].attackWindow = 1.0f;
    voices[stringIndex].strokeTime = 0.0f;
}

void BowedStrings::restartAttacksUnderTheBow() noexcept
{
    for (auto& voice : voices)
    {
        if (voice.engagement > 0.5f)
        {
            voice.strokeTime = 0.0f;
            voice.attackWindow = 1.0f;
            voice.regularity = 0.0f;
        }
    }
}

} // namespace tovalin
