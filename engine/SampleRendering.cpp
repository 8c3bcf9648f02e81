/*
 * Renders one stereo sample of the bowed-string engine per renderSample call and turns the held
 * notes into a bow force target in updateVoiceDynamics. renderSample advances the clock and, once
 * a chord has settled, picks the sounding notes. It then smooths the contact point and bow force,
 * handles bow changes at the ends of the hair, and runs the vibrato and noise modulators. It hands
 * one SampleControls to stepVoice for each of the four strings, feeds their sum into the body, and
 * adds direct bow noise and a little high-passed bridge signal. bowForceTarget, which
 * updateVoiceDynamics writes, must be current before the envelope reads it, so it is recomputed
 * whenever notes are held and after reordering.
 */
#include "engine/ViolinEngine.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{
namespace
{
// Share of the bow noise that a slipping string sends into the body, G D A E.
constexpr float slipFeedPerString[4] = { 0.85f, 0.9f, 1.0f, 1.0f };

// The bow-control choices.
enum BowControl
{
    // The values are compared by number: bowControl at or above modWheelControl, except
    // modWheelPressure, counts as a continuous controller.
    mpePressure = 0,
    velocityControl = 1,
    modWheelControl = 2,
    breathControl = 3,
    expressionControl = 4,
    aftertouchControl = 5,
    modWheelPressure = 6
};

} // namespace

void ViolinEngine::updateVoiceDynamics() noexcept
{
    const int bc = params.bowControl;
    const bool velocityDriven = bc == mpePressure || bc == velocityControl || bc == modWheelPressure;
    const bool pressureDriven = bc == mpePressure || bc == modWheelPressure;

    // -1 marks that no note sounds, which is told apart from a sounding note whose level is 0.
    float d = -1.0f;
    bool pressureAttack = false;

    for (int j = 0; j < heldNoteCount; ++j)
    {
        const HeldNote& note = heldNotes[j];

        if (! note.sounding)
            continue;

        // In a legato stroke every note uses the stroke's velocity instead of its own.
        const float s = legatoStroke ? strokeVelocity : note.velocity;
        float v;

        if (pressureDriven && note.hasPressure)
        {
            // The velocity's push fades and the note's pressure takes over.
            const float fade = std::exp (static_cast<float> (note.onTime - time) / 0.12f);
            // The push decays with a 0.12 s time constant: 0.12 s after onset a velocity of 0.8
            // gives about 0.29, so a pressure above that already wins.
            v = std::max (s * fade, note.pressure);
            pressureAttack = true;
        }
        else if (velocityDriven)
        {
            // Expression scales the velocity from 0.25 to 1 and the per-note jitter moves it by up
            // to 6 % per unit; for example expression 0, velocity 1 and jitter 0 give 0.25.
            v = std::min ((0.25f + 0.75f * expression) * s * (1.0f + 0.06f * note.pressureJitter), 1.0f);
        }
        else
        {
            switch (bc)
            {
                case modWheelControl:   v = modWheel; break;
                case breathControl:     v = breath; break;
                case expressionControl: v = expression; break;
                // aftertouchControl, and any unknown choice, reads the channel pressure.
                default:                v = pressure; break;
            }
        }

        // The loudest sounding note sets the level for the whole bow.
        d = std::max (d, v);
    }

    // This makes the envelope's time constant shrink to 10 ms further down once the stroke has
    // started.
    continuousBowControl = pressureAttack || (bc >= modWheelControl && bc != modWheelPressure);

    if (d < 0.0f)
    {
        // With no sounding note, sustain holds a positive target; otherwise the bow lifts.
        if (! (sustain && bowForceTarget > 0.0f))
            bowForceTarget = 0.0f;
    }
    else if (d < 0.002f)
    {
        // A controller resting just above 0 still lifts the bow.
        bowForceTarget = 0.0f;
    }
    else
    {
        // Below 0.05 the target ramps linearly from 0: d = 0.02 gives 0.4 × 0.061 ≈ 0.024, d =
        // 0.05 gives 0.0775 and d = 1 gives 0.6.
        bowForceTarget = std::min (d / 0.05f, 1.0f) * (0.55f * d + 0.05f);
    }
}

void ViolinEngine::renderSample (float* left, float* right) noexcept
{
    const float dt = internalDt;
    const int bc = params.bowControl;

    // The clock accumulates in double precision the single-precision period
    // that every other per-sample step uses.
    time += static_cast<double> (dt);

    // A violin sounds at most two held notes: after a chord has settled, the
    // two highest ones.
    if (reorderPending && time >= reorderTime)
    {
        // Cleared first, so the selection runs once per settled chord.
        reorderPending = false;

        int32_t order[maxHeldNotes];
        const int count = std::min (heldNoteCount, maxHeldNotes);
        for (int j = 0; j < count; ++j)
            order[j] = j;

        sortHeldNotesAscending (order, count, heldNotes);

        // After the ascending sort the last two positions are the highest notes; with one note
        // count - 2 is -1, so that note sounds too.
        for (int j = 0; j < count; ++j)
            heldNotes[order[j]].sounding = j >= count - 2;

        // The set of sounding notes changed, so the force target is recomputed.
        updateVoiceDynamics();
    }

    bool used[4] = { false, false, false, false };
    float contactSum = 0.0f;
    int contactCount = 0;

    for (int j = 0; j < heldNoteCount; ++j)
    {
        const HeldNote& note = heldNotes[j];

        if (! note.sounding)
            continue;

        used[note.stringIndex] = true;
        const float contact = params.contact;
        // A note with its own timbre uses it; otherwise the global contact is jittered by at most
        // 0.02 per unit of jitter at contact 0.5, and not at all at 0 or 1.
        contactSum += note.hasTimbre ? note.timbre
                                     : contact + 0.08f * contact * (1.0f - contact) * note.contactJitter;
        ++contactCount;
    }

    // A bow still moving, or resting on the string, keeps the last string in use.
    if (contactCount == 0 && currentString >= 0 && (bowForce > 1.0e-4f || keepBowOnString))
        used[currentString] = true;

    if (heldNoteCount > 0)
        updateVoiceDynamics();

    {
        // With no sounding note the target equals the current value, so the contact holds still.
        const float target = contactCount > 0 ? contactSum / static_cast<float> (contactCount) : contactSmoothed;
        contactSmoothed += contactSmoothingCoef * (target - contactSmoothed);
    }

    // Bow-to-bridge distance as a fraction of the open string: 0.2 over the
    // fingerboard, 0.08 in the middle, 0.025 at the bridge.
    // Once the smoothing has settled the distance stays the same, so the
    // exponential is evaluated only when the contact has moved.
    float beta = bowDistanceCache.get (contactSmoothed, [] (float cs)
    {
        // At cs 0 this gives 0.08 × 2.5 = 0.2, at 0.5 gives 0.08, and at 1 gives 0.08 / 3.2 =
        // 0.025.
        return cs < 0.5f ? 0.08f * std::exp2 ((1.0f - 2.0f * cs) * 1.3219281f)
                         : 0.08f * std::exp2 ((2.0f * cs - 1.0f) * -1.6780719f);
    });

    // This wood tone adds a slow random wobble to the distance, scaling it by exp(0.3 × m0).
    if (params.woodTone == 2)
        beta *= std::exp (0.3f * modulatorM0.step (generatorA));

    // Bow force envelope: two cascaded one-poles.
    {
        float tau;
        // A legato stroke moves slowly, with a 0.4 s time constant whether rising or falling.
        if (legatoStroke && bowForceTarget > 0.0f)
            tau = 0.4f;
        else if (bowForceTarget > bowForce)
            tau = params.attack * 0.03f * (1.3f - 0.6f * strokeVelocity)
                  * attackCurveCache.get (params.gritCurveC, [] (float c) { return std::exp2 (1.0f - 2.0f * c); });
        else
            tau = params.release * 0.05f;

        // Controllers take over after 20 ms and pressure after 120 ms, so the force then follows
        // them within 10 ms.
        if (continuousBowControl && bowForceTarget > 0.0f
            && time - bowStartTime > (bc >= modWheelControl ? 0.02 : 0.12))
            tau = std::min (tau, 0.01f);

        if (shortNote)
            tau = std::min (tau, 0.004f);

        // Both stages use k = 1 - exp(-2·dt/tau); the cache recomputes the exponential only when
        // the argument changes.
        const float k = forceSmoothingCache.get (-2.0f * dt / tau, [] (float x) { return 1.0f - std::exp (x); });
        bowForceStage += k * (bowForceTarget - bowForceStage);
        bowForce += k * (bowForceStage - bowForce);
    }

    // At full force the bow crosses the whole hair in 3 s; travel is clamped to 0..1.
    bowTravel = std::clamp (bowTravel + bowForce * bowDirection * dt / 3.0f, 0.0f, 1.0f);

    // Bow change at either end of the hair: the force dips to 0 in 8 ms, the
    // direction flips at the bottom, and the force recovers in 15 ms.
    if (bowForceTarget > 0.0f && ! bowChanging
        && ((bowDirection > 0.0f && bowTravel >= 0.98f) || (bowDirection < 0.0f && bowTravel <= 0.02f)))
    {
        // The change triggers 2 % from either end, and only once, because bowChanging blocks a
        // retrigger until it ends.
        bowChanging = true;
        nextBowDirection = -bowDirection;
    }

    float changeGain = 1.0f;
    if (bowChanging)
    {
        const float p = bowChangePhase;
        // The phase falls from 1 to 0 in 8 ms, then from 0 to -1 in 15 ms.
        const float next = p > 0.0f ? p - dt / 0.008f : p - dt / 0.015f;
        bowChangePhase = next;

        // At the zero crossing the direction flips and every engaged voice restarts its attack.
        if (p > 0.0f && next <= 0.0f)
        {
            bowDirection = nextBowDirection;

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

        if (next > -1.0f)
        {
            // The gain is phase squared: 1 at both ends and 0 at the flip, so a phase of 0.5 gives
            // 0.25.
            changeGain = next * next;
        }
        else
        {
            bowChangePhase = 1.0f;
            bowChanging = false;
            changeGain = 1.0f;
        }
    }

    // The decay is per sample and ignores dt.
    attackBoost *= 0.99985f;

    {
        // Damping heads to 1 when the bow lifts (a short note always lifts it) and to 0 otherwise.
        const bool lift = bowForceTarget <= 0.0f && (! keepBowOnString || shortNote);
        damping += (lift ? dampingLiftCoef : dampingSettleCoef) * ((lift ? 1.0f : 0.0f) - damping);
    }

    const float m1 = modulatorM1.step (generatorA);
    const float m2 = modulatorM2.step (generatorA);
    const float m3 = modulatorM3.step (generatorA);
    const float m4 = modulatorM4.step (generatorA);
    const float m5 = modulatorM5.step (generatorA);

    // A bow left resting on the string still presses with 0.085.
    const float floorForce = (bowForceTarget <= 0.0f && keepBowOnString) ? 0.085f : 0.0f;

    // Right after a stroke start the bow bites before the envelope has risen.
    float pressed = bowForce;
    if (time - bowStartTime < 0.15 && ! legatoStroke)
        pressed = std::max (0.2f * bowForceTarget, bowForce + 0.3f * std::max (bowForceStage - bowForce, 0.0f));

    const float forceWobble = params.gritCurveB * 0.025f * m3;
    const float noiseCents = 1.5f * (m4 + m5);
    // 1.15 at travel 0 down to 0.85 at travel 1.
    const float travelFactor = 1.0f + 0.3f * (0.5f - bowTravel);

    // In "Mod Wheel Pressure" the mod wheel adds bow weight.
    {
        float t = 0.0f;
        if (bc == modWheelPressure)
            t = modWheel <= 0.8f ? modWheel * 0.75f / 0.8f : 0.75f + (modWheel - 0.8f) / 0.2f;

        toneOffset += toneOffsetCoef * (t - toneOffset);
    }

    const float toneAmount = std::clamp (params.tone + toneOffset, -1.0f, 1.0f);
    const float weight = bowWeightCache.get (toneAmount, [] (float t) { return std::exp2 (0.5f * t); });

    // pressed × (pressed/0.3)^0.15 equals pressed at 0.3; the flip halves the force through
    // changeGain, and damping at or above 0.15 silences it.
    const float force = std::max (1.0f + forceWobble, 0.0f) * travelFactor * (0.5f + 0.5f * changeGain)
                        * (1.0f + 2.0f * attackBoost) * 14.0f * weight
                        * (pressed * pressedForceCache.get (std::max (pressed, 0.01f) / 0.3f,
                                                            [] (float x) { return std::pow (x, 0.15f); })
                           + floorForce)
                        * std::max ((1.0f - damping - 0.15f) / 0.85f, 0.0f);

    // The velocity carries the bow direction and falls to 0 at the flip.
    const float velocity = bowDirection * bowForce * changeGain
                           * (1.0f + params.gritCurveB * (0.02f * m1 + 0.025f * m2));

    // Vibrato.
    strokeTimer += dt;
    const float m6 = modulatorM6.step (generatorA);
    // When the wheel drives the bow, it adds no vibrato depth.
    const float mw = (bc == modWheelControl || bc == modWheelPressure) ? 0.0f : modWheel;

    {
        const float c = vibratoActive ? vibratoAttackPole : vibratoReleasePole;
        float target = 0.0f;

        if (vibratoActive && strokeTimer >= vibratoStart)
        {
            const float x = std::clamp (strokeTimer - vibratoSwellStart, 0.0f, 1.0f);
            // Over the second after vibratoSwellStart the target swells smoothly to 1.2 ×
            // vibratoLevel.
            target = (1.0f + 0.2f * (x * x) * (3.0f - 2.0f * x)) * vibratoLevel;
        }

        vibratoEnvelope[0] += c * (target - vibratoEnvelope[0]);
        vibratoEnvelope[1] += c * (vibratoEnvelope[0] - vibratoEnvelope[1]);

        // After release the envelope snaps to 0 once both stages fall below 0.03, so it does end.
        if (! vibratoActive && vibratoEnvelope[0] < 0.03f && vibratoEnvelope[1] < 0.03f)
            vibratoEnvelope[0] = vibratoEnvelope[1] = 0.0f;
    }

    const float envelope = vibratoEnvelope[1];

    // The vibrato runs up to 10 % slow while its envelope is still low.
    {
        // The rate factor is 0.9 while the envelope is 0 and 1 once it reaches vibratoLevel; the
        // 0.05 floor keeps the division finite.
        const float settle = 1.0f - 0.1f * (1.0f - std::min (envelope / std::max (vibratoLevel, 0.05f), 1.0f));
        const float phase = vibratoPhase + settle * (1.0f + 0.1f * m6) * params.vibRate * vibratoRateFactor * dt;
        vibratoPhase = phase - std::floor (phase);
    }

    const float m7 = modulatorM7.step (generatorB);
    const float depth = std::min (mw + envelope * params.vibrato * std::max (1.0f + 0.12f * m7, 0.0f), 1.0f);

    const float white = nextBipolar (generatorA);
    gritNoise = (1.0f - gritNoisePole) * white + gritNoisePole * gritNoise;

    float vibratoCents;
    {
        // A parabolic sine of the vibrato phase, at most 38 cents at full depth.
        const float x = vibratoPhase < 0.5f ? vibratoPhase : vibratoPhase - 1.0f;
        const float y = 8.0f * x - 16.0f * x * std::fabs (x);
        // At phase 0.25, x = 0.25 gives y = 1 and z = 1, so the pitch is 38 × depth cents.
        const float z = y + 0.225f * (y * std::fabs (y) - y);
        vibratoCents = 38.0f * z * depth;
    }

    const int usedCount = int (used[0]) + int (used[1]) + int (used[2]) + int (used[3]);

    SampleControls controls;
    // When two or more strings sound, each engages at 0.65.
    controls.engagementTarget = usedCount >= 2 ? 0.65f : 1.0f;
    controls.beta = beta;
    controls.force = force;
    controls.velocity = velocity;
    controls.graininess = params.gritCurveB * params.gritCurveA * 0.03f * gritNoise;
    controls.vibratoCents = vibratoCents;
    controls.noiseCents = noiseCents;
    controls.bodyFeedback = body.bodyFeedback;

    float sum = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        controls.used = used[i];
        // All four strings are stepped every sample; controls.used tells each one whether it is
        // bowed.
        sum += stepVoice (i, controls);
    }

    // Body input: the strings, a short high boost at a stroke start and the
    // bow noise of the slipping strings.
    stringSumLow = flushTiny (stringSumLow + stringSumLowCoef * (sum - stringSumLow));
    // sum minus its low-passed copy is the high part, which the decaying highBoost raises and
    // boostRamp fades in.
    boostRamp += boostRampCoef * (1.0f - boostRamp);

    float slipFeed = 0.0f;
    for (int i = 0; i < 4; ++i)
        if (used[i] && ! strings[i].contactA.sticking)
            slipFeed += voices[i].engagement * slipFeedPerString[i];

    {
        const float high = bodyNoiseFilter.highPass (nextBipolar (generatorC));
        bodyNoise += bodyNoiseCoef * (high - bodyNoise);
    }

    const float gritA = params.gritCurveA;
    const float gritB = params.gritCurveB;

    const float bodyIn = sum + (sum - stringSumLow) * boostRamp * highBoostDepth * highBoost
                         + (1.0f + 2.0f * noiseBoost) * std::fabs (velocity) * 2.2f * gritB * gritA * slipFeed * bodyNoise;

    highBoost = flushTiny (highBoost * highBoostDecay);
    noiseBoost = flushTiny (noiseBoost * noiseBoostDecay);

    float bodyLeft = 0.0f, bodyRight = 0.0f;
    body.process (bodyIn, bodyLeft, bodyRight);

    // Bow noise heard directly.
    bowNoiseHigh = bowNoiseHighCoef * (bowNoiseHigh + white - bowNoiseLastInput);
    bowNoiseLastInput = white;
    // A one-pole high-pass and then a one-pole low-pass of the same white noise.
    bowNoise = (1.0f - bowNoisePole) * bowNoiseHigh + bowNoisePole * bowNoise;
    // The noise grows with the bow force envelope and the square root of the force.
    const float noise = gritA * gritB * 0.025f * bowForce * std::sqrt (std::max (force, 0.0f)) * bowNoise;

    // A little of the bridge signal, high-passed, heard directly (-30 dB).
    directHigh = flushTiny (directHighCoef * (directHigh + bodyIn - directLastInput));
    directLastInput = bodyIn;
    const float direct = 0.031622775f * directHigh;

    *left = direct + bodyLeft + noise;
    *right = 0.9f * direct + bodyRight + noise;

    // Brightness target of the output chain's shelf, for materials that have one.
    const float w0 = materialValues[12];
    const float w1 = materialValues[13];
    const float w2 = materialValues[14];

    // When all three weights are zero the material has no shelf and brightnessTarget is left as it
    // is.
    if (w0 != 0.0f || w1 != 0.0f || w2 != 0.0f)
    {
        // While the bow is lifted brightnessForce keeps the last stroke's value.
        if (bowForceTarget > 0.0f)
            brightnessForce = std::clamp ((bowForceTarget - 0.05f) / 0.55f, 0.0f, 1.0f);

        const float d = w0 * (brightnessForce - 0.55f) + w1 * toneAmount + w2 * (2.0f * contactSmoothed - 1.0f);
        // The drive is clamped to ±12, and 10^(d/40) maps 12 to about 1.995; the cache evaluates
        // pow only when the argument changes.
        brightnessTarget = brightnessCache.get (std::clamp (d, -12.0f, 12.0f) / 40.0f,
                                                [] (float x) { return std::pow (10.0f, x); });
    }
}

} // namespace tovalin
