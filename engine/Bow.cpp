#include "engine/Bow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tovalin
{
namespace
{
bool isPositiveZero (float x) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits == 0;
}
} // namespace

void Bow::prepare (double internalRate) noexcept
{
    dt = static_cast<float> (1.0 / internalRate);
    contactSmoothing = 1.0f - std::exp (-dt / 0.03f);
    dampingLift = 1.0f - std::exp (-dt / 0.015f);
    dampingSettle = 1.0f - std::exp (-dt / 0.004f);
    toneOffsetCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * internalRate)));

    // Its values depend on the period.
    memo.smoothing = FunctionCache();
}

void Bow::updateForceTarget (const NoteRing& notes, const Controllers& controllers, int32_t bowControl, double time) noexcept
{
    const int32_t bc = bowControl;
    const bool velocityDriven = bc == BowControl::mpePressure || bc == BowControl::velocity || bc == BowControl::modWheelPressure;
    const bool pressureDriven = bc == BowControl::mpePressure || bc == BowControl::modWheelPressure;

    float d = -1.0f;
    bool pressureAttack = false;

    for (int j = 0; j < notes.count; ++j)
    {
        const HeldNote& note = notes.notes[j];

        if (! note.sounding)
            continue;

        const float s = state.legatoStroke ? state.strokeVelocity : note.velocity;
        float v;

        if (pressureDriven && note.hasPressure)
        {
            // The velocity's push fades and the note's pressure takes over.
            const float fade = std::exp (static_cast<float> (note.onTime - time) / 0.12f);
            v = std::max (s * fade, note.pressure);
            pressureAttack = true;
        }
        else if (velocityDriven)
        {
            v = std::min ((0.25f + 0.75f * controllers.expression) * s * (1.0f + 0.06f * note.pressureJitter), 1.0f);
        }
        else
        {
            switch (bc)
            {
                case BowControl::modWheel:   v = controllers.modWheel; break;
                case BowControl::breath:     v = controllers.breath; break;
                case BowControl::expression: v = controllers.expression; break;
                default:                     v = controllers.pressure; break;
            }
        }

        d = std::max (d, v);
    }

    continuousControl = pressureAttack || (bc >= BowControl::modWheel && bc != BowControl::modWheelPressure);

    if (d < 0.0f)
    {
        if (! (controllers.sustain && state.forceTarget > 0.0f))
            state.forceTarget = 0.0f;
    }
    else if (d < 0.002f)
    {
        state.forceTarget = 0.0f;
    }
    else
    {
        state.forceTarget = std::min (d / 0.05f, 1.0f) * (0.55f * d + 0.05f);
    }
}

float Bow::startStroke (float velocity, float stringLevel, bool shortNote, bool noStringYet, double time,
                        const ParameterSnapshot& params) noexcept
{
    auto& s = state;
    s.shortNote = shortNote;

    // After a lifted bow (or at the very start) the new stroke starts from the middle of the bow.
    const bool firstHalf = (s.direction < 0.0f && s.travel > 0.5f) || (s.direction >= 0.0f && s.travel < 0.5f);
    if ((s.damping > 0.5f || noStringYet) && firstHalf)
        s.travel = 0.5f;

    // A stroke that has used less than a fifth of the bow keeps its direction.
    const float used = s.direction < 0.0f ? 1.0f - s.travel : s.travel;
    const float newDirection = used < 0.2f ? s.direction : -s.direction;

    if (s.force > 0.02f && ! shortNote)
    {
        s.nextDirection = newDirection;
        s.changing = true;
    }
    else
    {
        s.direction = newDirection;
        s.changing = false;
    }

    s.changePhase = 1.0f;
    s.strokeVelocity = velocity;
    s.legatoStroke = false;

    // How much the string still sounds compared with the new note: a string
    // that already rings needs less of an attack.
    const float ring = std::clamp (stringLevel / ((0.2f + velocity) * 0.5f), 0.0f, 1.0f);
    const float wobble = params.gritWobble;
    const float bite = params.gritBite;

    s.attackBoost = wobble * bite * (0.6f * velocity + 0.4f) * (1.0f - 0.9f * ring) * (shortNote ? 0.3f : 1.0f);

    const float boost = std::min ((0.6f * velocity + 0.4f) * wobble * std::sqrt (std::max (bite, 0.0f) / 0.16f)
                                      * (1.0f - 0.1f * ring) * (shortNote ? 0.6f : 1.0f),
                                  2.0f);

    s.damping = shortNote ? 0.6f : 0.0f;
    s.keepOnString = false;
    s.startTime = time;
    return boost;
}

// The force envelope, the travel along the hair and the bow change of one sample.
inline void Bow::moveEnvelopeAndTravel (const Input& in, const ParameterSnapshot& params, float& changeGain, bool& turned) noexcept
{
    auto& s = state;
    const int32_t bc = params.bowControl;

    // Force envelope: two cascaded one-poles.
    {
        float tau;
        if (s.legatoStroke && s.forceTarget > 0.0f)
            tau = 0.4f;
        else if (s.forceTarget > s.force)
            tau = params.attackScale * 0.03f * (1.3f - 0.6f * s.strokeVelocity)
                  * memo.attackCurve.get (params.gritBite, [] (float c) { return std::exp2 (1.0f - 2.0f * c); });
        else
            tau = params.releaseScale * 0.05f;

        if (continuousControl && s.forceTarget > 0.0f
            && in.time - s.startTime > (bc >= BowControl::modWheel ? 0.02 : 0.12))
            tau = std::min (tau, 0.01f);

        if (s.shortNote)
            tau = std::min (tau, 0.004f);

        const float k = memo.smoothing.get (tau, [this] (float t) { return 1.0f - std::exp (-2.0f * dt / t); });
        s.forceStage += k * (s.forceTarget - s.forceStage);
        s.force += k * (s.forceStage - s.force);
    }

    s.travel = std::clamp (s.travel + s.force * s.direction * dt / 3.0f, 0.0f, 1.0f);

    // Bow change at either end of the hair: the force dips to 0 in 8 ms, the
    // direction flips at the bottom, and the force recovers in 15 ms.
    if (s.forceTarget > 0.0f && ! s.changing
        && ((s.direction > 0.0f && s.travel >= 0.98f) || (s.direction < 0.0f && s.travel <= 0.02f)))
    {
        s.changing = true;
        s.nextDirection = -s.direction;
    }

    if (s.changing)
    {
        const float p = s.changePhase;
        const float next = p > 0.0f ? p - dt / 0.008f : p - dt / 0.015f;
        s.changePhase = next;

        if (p > 0.0f && next <= 0.0f)
        {
            s.direction = s.nextDirection;
            turned = true;
        }

        if (next > -1.0f)
        {
            changeGain = next * next;
        }
        else
        {
            s.changePhase = 1.0f;
            s.changing = false;
            changeGain = 1.0f;
        }
    }
}

Bow::Output Bow::step (const Input& in, const ParameterSnapshot& params) noexcept
{
    auto& s = state;
    const int32_t bc = params.bowControl;
    Output out;

    s.contact += contactSmoothing * (in.contactTarget - s.contact);

    // Distance from the bridge as a fraction of the open string: 0.2 over the
    // fingerboard, 0.08 in the middle, 0.025 at the bridge. Once the smoothing
    // has settled it stays the same, so the exponential runs only when the
    // contact has moved.
    out.distance = memo.distance.get (s.contact, [] (float c)
    {
        return c < 0.5f ? 0.08f * std::exp2 ((1.0f - 2.0f * c) * 1.3219281f)
                        : 0.08f * std::exp2 ((2.0f * c - 1.0f) * -1.6780719f);
    });
    out.distance *= in.drift;

    // A lifted bow at rest: no force, none in the envelope and none on its
    // way, no bow change. The envelope's one-poles would take +0 to +0 (their
    // coefficient is finite for a release time above 0), the travel would
    // add a zero to a value in [0, 1] that is no -0, and nothing could start
    // a bow change: all of that is skipped, and the force pressed is +0.
    const bool atRest = isPositiveZero (s.forceTarget) && isPositiveZero (s.forceStage) && isPositiveZero (s.force)
                        && ! s.changing && params.releaseScale > 0.0f && ! std::signbit (s.travel) && s.travel <= 1.0f
                        && std::isfinite (s.direction);

    float changeGain = 1.0f;
    out.turned = false;

    if (! atRest)
        moveEnvelopeAndTravel (in, params, changeGain, out.turned);

    s.attackBoost *= 0.99985f;

    {
        const bool lift = s.forceTarget <= 0.0f && (! s.keepOnString || s.shortNote);
        s.damping += (lift ? dampingLift : dampingSettle) * ((lift ? 1.0f : 0.0f) - s.damping);
    }

    // A bow resting on the string after a firm release still presses a little.
    const float floorForce = (s.forceTarget <= 0.0f && s.keepOnString) ? 0.085f : 0.0f;

    // Right after a stroke start the bow bites before the envelope has risen.
    float pressed = s.force;
    if (! atRest && in.time - s.startTime < 0.15 && ! s.legatoStroke)
        pressed = std::max (0.2f * s.forceTarget, s.force + 0.3f * std::max (s.forceStage - s.force, 0.0f));

    const float forceWobble = params.gritWobble * 0.025f * in.forceWobble;
    const float travelFactor = 1.0f + 0.3f * (0.5f - s.travel);

    // In "Mod Wheel Pressure" the mod wheel adds bow weight.
    {
        float t = 0.0f;
        if (bc == BowControl::modWheelPressure)
            t = in.modWheel <= 0.8f ? in.modWheel * 0.75f / 0.8f : 0.75f + (in.modWheel - 0.8f) / 0.2f;

        toneOffset += toneOffsetCoef * (t - toneOffset);
    }

    out.weight = std::clamp (params.bowWeight + toneOffset, -1.0f, 1.0f);
    const float weightGain = memo.weight.get (out.weight, [] (float w) { return std::exp2 (0.5f * w); });

    out.force = std::max (1.0f + forceWobble, 0.0f) * travelFactor * (0.5f + 0.5f * changeGain)
                * (1.0f + 2.0f * s.attackBoost) * 14.0f * weightGain
                * (pressed * memo.pressed.get (pressed, [] (float p) { return std::pow (std::max (p, 0.01f) / 0.3f, 0.15f); })
                   + floorForce)
                * memo.lift.get (s.damping, [] (float d) { return std::max ((1.0f - d - 0.15f) / 0.85f, 0.0f); });

    out.velocity = s.direction * s.force * changeGain * (1.0f + params.gritWobble * (0.02f * in.speedSlow + 0.025f * in.speedFast));
    return out;
}

} // namespace tovalin
