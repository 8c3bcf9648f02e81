#include "engine/Bow.h"
#include "engine/TestSetUp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace tovalin;

namespace
{
constexpr double internalRate = 96000.0;

HeldNote& hold (NoteRing& ring, float velocity, bool sounding, double onTime)
{
    HeldNote& note = ring.append();
    note.velocity = velocity;
    note.sounding = sounding;
    note.onTime = onTime;
    return note;
}

// One sample of a bow at the middle contact point, without drift or wobble.
Bow::Output step (Bow& bow, double time, const ParameterSnapshot& params = {})
{
    Bow::Input input {};
    input.contactTarget = bow.view().state.contact;
    input.drift = 1.0f;
    input.time = time;
    return bow.step (input, params);
}
} // namespace

TEST (Bow, ForceTargetFollowsTheChosenBowControl)
{
    struct Case
    {
        const char* name;
        int32_t bowControl;
        float velocity, expression, breath, jitter;
        bool hasPressure;
        float notePressure;
        double secondsSinceOn;
        float expectedTarget;
        bool expectedContinuous;
    };

    // target = min(d / 0.05, 1) (0.55 d + 0.05) for the strongest sounding note's drive d.
    const Case cases[] = {
        // (0.25 + 0.75 x 0.5) x 0.8 x (1 + 0.06 x 0.5) = 0.515
        { "velocity, expression and jitter", BowControl::velocity, 0.8f, 0.5f, 0.0f, 0.5f, false, 0.0f, 0.0, 0.33325f, false },
        // 1 x 1 x 1.0594 is capped at 1
        { "velocity capped at 1", BowControl::velocity, 1.0f, 1.0f, 0.0f, 0.99f, false, 0.0f, 0.0, 0.6f, false },
        // Before pressure arrives, MPE Pressure and Mod Wheel Pressure follow the velocity.
        { "mpe pressure without pressure", BowControl::mpePressure, 0.8f, 0.5f, 0.0f, 0.5f, false, 0.0f, 0.0, 0.33325f, false },
        { "mod wheel pressure without pressure", BowControl::modWheelPressure, 0.8f, 0.5f, 0.0f, 0.5f, false, 0.0f, 0.0, 0.33325f, false },
        // The velocity push (1) still dominates right at the note on ...
        { "pressure, velocity push", BowControl::mpePressure, 1.0f, 1.0f, 0.0f, 0.0f, true, 0.3f, 0.0, 0.6f, true },
        // ... and has faded to exp(-2) = 0.135 after 0.24 s, below the pressure of 0.3.
        { "pressure takes over", BowControl::mpePressure, 1.0f, 1.0f, 0.0f, 0.0f, true, 0.3f, 0.24, 0.215f, true },
        { "breath", BowControl::breath, 1.0f, 1.0f, 0.5f, 0.0f, false, 0.0f, 0.0, 0.325f, true },
        { "breath at 0", BowControl::breath, 1.0f, 1.0f, 0.0f, 0.0f, false, 0.0f, 0.0, 0.0f, true },
        // 0.25 x 0.12 = 0.03: below 0.05 the target is scaled down as well.
        { "quiet velocity", BowControl::velocity, 0.12f, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.0, 0.0399f, false },
        // 0.25 x 0.004 = 0.001 counts as no drive at all.
        { "drive below 0.002", BowControl::velocity, 0.004f, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.0, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double time = 1.0;
        Bow bow;
        TestSetUp::of (bow).state.forceTarget = 0.9f;
        NoteRing ring;
        Controllers controllers;
        controllers.expression = c.expression;
        controllers.breath = c.breath;

        auto& note = hold (ring, c.velocity, true, time - c.secondsSinceOn);
        note.pressureJitter = c.jitter;
        note.hasPressure = c.hasPressure;
        note.pressure = c.notePressure;

        // A held note that does not sound never drives the bow.
        auto& silent = hold (ring, 1.0f, false, time);
        silent.hasPressure = true;
        silent.pressure = 1.0f;

        bow.updateForceTarget (ring, controllers, c.bowControl, time);
        EXPECT_NEAR (bow.view().state.forceTarget, c.expectedTarget, 2.0e-6f);
        EXPECT_EQ (bow.view().continuousControl, c.expectedContinuous);
    }
}

TEST (Bow, LegatoStrokesUseTheStrokeVelocity)
{
    Bow bow;
    NoteRing ring;
    hold (ring, 1.0f, true, 0.0);
    auto& stroke = TestSetUp::of (bow).state;
    stroke.legatoStroke = true;
    stroke.strokeVelocity = 0.4f;

    bow.updateForceTarget (ring, Controllers(), BowControl::velocity, 0.0);
    EXPECT_NEAR (bow.view().state.forceTarget, 0.55f * 0.4f + 0.05f, 1.0e-6f);
}

TEST (Bow, WithoutSoundingNotesOnlyTheSustainPedalHoldsTheTarget)
{
    for (const bool sustain : { false, true })
    {
        Bow bow;
        NoteRing ring;
        hold (ring, 1.0f, false, 0.0);
        Controllers controllers;
        controllers.sustain = sustain;
        TestSetUp::of (bow).state.forceTarget = 0.3f;

        bow.updateForceTarget (ring, controllers, BowControl::velocity, 0.0);
        EXPECT_EQ (bow.view().state.forceTarget, sustain ? 0.3f : 0.0f) << sustain;
    }
}

TEST (Bow, ABowChangeDipsTheForceAndTurnsAtTheBottom)
{
    Bow bow;
    bow.prepare (internalRate);

    // Moving up near the tip.
    auto& moving = TestSetUp::of (bow).state;
    moving.forceTarget = moving.forceStage = moving.force = 0.5f;
    moving.direction = 1.0f;
    moving.travel = 0.9799f;
    const Bow::State& state = bow.view().state;

    int start = -1, flip = -1, end = -1;
    float phaseBeforeFlip = 0.0f;
    double time = 0.0;

    for (int i = 0; i < static_cast<int> (0.05 * internalRate) && end < 0; ++i)
    {
        const float phase = state.changePhase;
        const bool changing = state.changing;
        time += 1.0 / internalRate;
        const auto out = step (bow, time);

        if (! changing && state.changing)
            start = i;
        if (out.turned)
        {
            flip = i;
            phaseBeforeFlip = phase;
            EXPECT_LE (state.changePhase, 0.0f);
            EXPECT_EQ (state.direction, -1.0f);
        }
        if (changing && ! state.changing)
            end = i;

        // The bow's velocity follows the dip: zero at the turn.
        if (i == flip)
            EXPECT_LT (std::fabs (out.velocity), 0.01f);
    }

    ASSERT_GE (start, 0);
    ASSERT_GT (flip, start);
    ASSERT_GT (end, flip);
    EXPECT_GT (phaseBeforeFlip, 0.0f);
    EXPECT_EQ (state.changePhase, 1.0f);
    EXPECT_NEAR ((flip - start) / internalRate, 0.008, 2.0 / internalRate);
    EXPECT_NEAR ((end - flip) / internalRate, 0.015, 2.0 / internalRate);
}

TEST (Bow, NoBowChangeStartsWithoutAForceTarget)
{
    Bow bow;
    bow.prepare (internalRate);
    auto& moving = TestSetUp::of (bow).state;
    moving.force = moving.forceStage = 0.3f;
    moving.direction = -1.0f;
    moving.travel = 0.01f;

    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE (step (bow, (i + 1) / internalRate).turned);

    EXPECT_FALSE (bow.view().state.changing);
    EXPECT_EQ (bow.view().state.direction, -1.0f);
}

TEST (Bow, ABowAtRestStepsAsTheFullStepWould)
{
    // A bow whose force, envelope stage and target are +0 skips its envelope
    // and travel. Its twin with the envelope stage at -0 takes the full step
    // (which turns -0 into +0 and changes nothing else): both must leave the
    // same state and give the same output, bit for bit, at the ends of the
    // hair, with the bow resting on the string, right after a stroke start,
    // with short notes and continuous control, and with no release time
    // (kept out of the shortcut).
    struct Case
    {
        const char* name;
        float travel, direction;
        bool keepOnString, shortNote, legato, continuous;
        double sinceStart;
        float releaseScale;
    };

    const Case cases[] = {
        { "middle of the hair", 0.5f, -1.0f, false, false, false, false, 1.0, 1.0f },
        { "at the frog", 0.0f, 1.0f, false, false, false, false, 1.0, 1.0f },
        { "at the tip", 1.0f, -1.0f, false, false, false, false, 1.0, 1.0f },
        { "travel at -0, moving up", -0.0f, 1.0f, false, false, false, false, 1.0, 1.0f },
        { "resting on the string", 0.3f, 1.0f, true, false, false, false, 1.0, 1.0f },
        { "right after a stroke start", 0.5f, -1.0f, false, false, false, false, 0.01, 1.0f },
        { "short note, legato, continuous", 0.7f, 1.0f, true, true, true, true, 0.05, 0.25f },
        { "no release time", 0.5f, -1.0f, false, false, false, false, 1.0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ParameterSnapshot params;
        params.releaseScale = c.releaseScale;

        Bow bows[2];
        for (int b = 0; b < 2; ++b)
        {
            auto& bow = bows[b];
            bow.prepare (internalRate);
            auto set = TestSetUp::of (bow);
            set.state.travel = c.travel;
            set.state.direction = c.direction;
            set.state.keepOnString = c.keepOnString;
            set.state.shortNote = c.shortNote;
            set.state.legatoStroke = c.legato;
            set.continuousControl = c.continuous;
            set.state.attackBoost = 0.3f;
            set.state.damping = 0.4f;
            set.state.forceStage = b == 0 ? 0.0f : -0.0f;
        }

        for (int i = 0; i < 50; ++i)
        {
            Bow::Input input {};
            input.contactTarget = 0.6f;
            input.drift = 1.0f + 0.001f * static_cast<float> (i);
            input.speedSlow = 0.3f;
            input.speedFast = -0.7f;
            input.forceWobble = 0.5f;
            input.modWheel = 0.2f;
            input.time = c.sinceStart + i / internalRate;

            if (i % 2 == 0)
                TestSetUp::of (bows[1]).state.forceStage = -0.0f;
            const auto atRest = bows[0].step (input, params);
            const auto full = bows[1].step (input, params);

            ASSERT_EQ (std::memcmp (&atRest.distance, &full.distance, sizeof (float)), 0) << "sample " << i;
            ASSERT_EQ (std::memcmp (&atRest.force, &full.force, sizeof (float)), 0) << "sample " << i;
            ASSERT_EQ (std::memcmp (&atRest.velocity, &full.velocity, sizeof (float)), 0) << "sample " << i;
            ASSERT_EQ (std::memcmp (&atRest.weight, &full.weight, sizeof (float)), 0) << "sample " << i;
            ASSERT_EQ (atRest.turned, full.turned) << "sample " << i;
            const auto atRestBow = bows[0].view(), fullBow = bows[1].view();
            ASSERT_EQ (std::memcmp (&atRestBow.state, &fullBow.state, sizeof (Bow::State)), 0) << "sample " << i;
            ASSERT_EQ (std::memcmp (&atRestBow.toneOffset, &fullBow.toneOffset, sizeof (float)), 0) << "sample " << i;
        }
    }
}
