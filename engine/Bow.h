#pragma once

#include "engine/Controllers.h"
#include "engine/FunctionCache.h"
#include "engine/NoteRing.h"
#include "engine/ParameterSnapshot.h"

#include <cmath>

namespace tovalin
{

// The bow: its force envelope, its travel along the hair with the bow
// changes at either end, how it lifts off and damps the strings, and where it
// sits between fingerboard and bridge. Each internal sample it turns the
// playing into the force and the velocity that the strings receive.
struct Bow
{
    // What a reset puts back: the bow lifted in the middle of its hair,
    // moving down, at the middle contact point.
    struct State
    {
        float forceTarget = 0.0f;   // where the envelope is heading (notes and controllers set it)
        float forceStage = 0.0f;    // first stage of the envelope
        float force = 0.0f;         // the bow force now
        float direction = -1.0f;    // +1 up bow, -1 down bow
        float travel = 0.0f;        // 0..1 along the hair
        float strokeVelocity = 0.5f; // the smoothed velocity of the current stroke
        float attackBoost = 0.0f;   // extra force at a stroke start, fading
        float changePhase = 1.0f;   // 1 at rest; runs from 1 down to -1 through a bow change
        float contact = 0.5f;       // smoothed contact point, 0 fingerboard .. 1 bridge
        float damping = 0.0f;       // 0..1: how far a lifted bow damps the strings
        float nextDirection = 1.0f; // direction taken at the bottom of a bow change
        double startTime = 0.0;     // engine time of the last stroke start
        bool changing = false;      // a bow change is running
        bool legatoStroke = false;  // the current note continues a stroke
        bool shortNote = false;     // a short, quickly repeated note: a light, damped attack
        bool keepOnString = false;  // a firm release left the bow resting on the string
    };

    void prepare (double internalRate) noexcept;
    void reset() noexcept { state = State(); }

    // The force target from the sounding notes and the chosen bow control
    // (velocity, per-note pressure or a controller).
    void updateForceTarget (const NoteRing& notes, const Controllers& controllers, int32_t bowControl, double time) noexcept;

    // A new stroke for a note of the given velocity on a string that still
    // sounds at stringLevel: direction, bow change, attack boost and damping.
    // Returns the boost of the body's highs and noise at the stroke start.
    float startStroke (float velocity, float stringLevel, bool shortNote, bool noStringYet, double time,
                       const ParameterSnapshot& params) noexcept;

    struct Input
    {
        float contactTarget; // the sounding notes' mean contact point, or the smoothed one when none sounds
        float drift;         // factor on the distance from the bridge (1 without bow drift)
        float speedSlow, speedFast, forceWobble; // the bow's slow modulators
        float modWheel;
        double time;
    };

    struct Output
    {
        float distance; // from the bridge, as a fraction of the open string
        float force;    // F: the force the strings receive
        float velocity; // V: the bow's velocity
        float weight;   // bow weight -1..1 after the mod wheel's share
        bool turned;    // the direction flipped at the bottom of a bow change
    };

    // One internal sample.
    Output step (const Input& input, const ParameterSnapshot& params) noexcept;

    // A legato note carries the stroke on, its velocity drawing the
    // stroke's a little towards its own.
    void continueStroke (float velocity) noexcept
    {
        state.strokeVelocity += 0.3f * (velocity - state.strokeVelocity);
        state.legatoStroke = true;
    }

    // The last sounding note was released: a firm release leaves the bow
    // resting on the string, except after quickly repeated short notes.
    void release (bool firmly) noexcept { state.keepOnString = firmly && ! state.shortNote; }

    // Every note gone at once: nothing holds the force up any more.
    void dropForceTarget() noexcept { state.forceTarget = 0.0f; }

    // What a reset leaves as it is and playing moves on, which the engine
    // carries over a recovery.
    struct Carried
    {
        float toneOffset;
        bool continuousControl;
    };

    Carried carried() const noexcept { return { toneOffset, continuousControl }; }

    void carry (const Carried& c) noexcept
    {
        toneOffset = c.toneOffset;
        continuousControl = c.continuousControl;
    }

    // After a non-finite output: the mod wheel's bow weight, which a reset
    // keeps, starts again from 0 when it is no longer finite.
    void recover() noexcept
    {
        if (! std::isfinite (toneOffset))
            toneOffset = 0.0f;
    }

    // Inspection: the bow's state, read-only.
    struct View
    {
        const State& state;
        const bool& continuousControl;
        const float& toneOffset;
    };

    View view() const noexcept { return { state, continuousControl, toneOffset }; }

private:
    // Tests start the bow from states that playing reaches only after long,
    // exact runs (near the tip of the hair, resting on the string, at -0);
    // only they define it.
    friend struct TestSetUp;

    State state;
    bool continuousControl = false; // the force follows a continuous controller
    float toneOffset = 0.0f;        // bow weight that the mod wheel adds in "Mod Wheel Pressure"; runs on through a reset

    void moveEnvelopeAndTravel (const Input& in, const ParameterSnapshot& params, float& changeGain, bool& turned) noexcept;

    float dt = 0.0f;
    float contactSmoothing = 0.0f; // 1 - exp(-dt / 0.03)
    float dampingLift = 0.0f;      // 1 - exp(-dt / 0.015), towards damped
    float dampingSettle = 0.0f;    // 1 - exp(-dt / 0.004), back onto the string
    float toneOffsetCoef = 0.0f;

    // The last argument and value of each costly function of a value that
    // mostly stays put between samples (keyed by the value itself, so that
    // the divisions inside are skipped as well). A result is exactly what
    // the function gives for its argument; only the smoothing, which also
    // depends on the period, is dropped when the rate is prepared anew.
    struct Memo
    {
        FunctionCache distance;    // distance from the bridge of the smoothed contact
        FunctionCache attackCurve; // 2^(1 - 2 bite)
        FunctionCache smoothing;   // 1 - exp(-2 dt / tau), by tau
        FunctionCache weight;      // 2^(weight / 2)
        FunctionCache pressed;     // (max (pressed, 0.01) / 0.3)^0.15, by pressed
        FunctionCache lift;        // max ((1 - damping - 0.15) / 0.85, 0), by damping
    };

    Memo memo;
};

} // namespace tovalin
