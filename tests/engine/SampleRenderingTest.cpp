#include "engine/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tovalin;

namespace
{
ParameterSnapshot withBowControl (int bowControl)
{
    ParameterSnapshot p;
    p.bowControl = bowControl;
    return p;
}
} // namespace

TEST (VoiceDynamics, BowForceTargetFollowsTheChosenBowControl)
{
    struct Case
    {
        const char* name;
        int bowControl;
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
        { "velocity, expression and jitter", 1, 0.8f, 0.5f, 0.0f, 0.5f, false, 0.0f, 0.0, 0.33325f, false },
        // 1 x 1 x 1.0594 is capped at 1
        { "velocity capped at 1", 1, 1.0f, 1.0f, 0.0f, 0.99f, false, 0.0f, 0.0, 0.6f, false },
        // Before pressure arrives, MPE Pressure and Mod Wheel Pressure follow the velocity.
        { "mpe pressure without pressure", 0, 0.8f, 0.5f, 0.0f, 0.5f, false, 0.0f, 0.0, 0.33325f, false },
        { "mod wheel pressure without pressure", 6, 0.8f, 0.5f, 0.0f, 0.5f, false, 0.0f, 0.0, 0.33325f, false },
        // The velocity push (1) still dominates right at the note on ...
        { "pressure, velocity push", 0, 1.0f, 1.0f, 0.0f, 0.0f, true, 0.3f, 0.0, 0.6f, true },
        // ... and has faded to exp(-2) = 0.135 after 0.24 s, below the pressure of 0.3.
        { "pressure takes over", 0, 1.0f, 1.0f, 0.0f, 0.0f, true, 0.3f, 0.24, 0.215f, true },
        { "breath", 3, 1.0f, 1.0f, 0.5f, 0.0f, false, 0.0f, 0.0, 0.325f, true },
        { "breath at 0", 3, 1.0f, 1.0f, 0.0f, 0.0f, false, 0.0f, 0.0, 0.0f, true },
        // 0.25 x 0.12 = 0.03: below 0.05 the target is scaled down as well.
        { "quiet velocity", 1, 0.12f, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.0, 0.0399f, false },
        // 0.25 x 0.004 = 0.001 counts as no drive at all.
        { "drive below 0.002", 1, 0.004f, 0.0f, 0.0f, 0.0f, false, 0.0f, 0.0, 0.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = test::preparedEngine (48000.0, withBowControl (c.bowControl));
        e->time = 1.0;
        e->controllers.expression = c.expression;
        e->controllers.breath = c.breath;
        e->bow.state.forceTarget = 0.9f;

        auto& note = test::holdNote (*e, 69, 2, c.velocity);
        note.pressureJitter = c.jitter;
        note.hasPressure = c.hasPressure;
        note.pressure = c.notePressure;
        note.onTime = e->time - c.secondsSinceOn;

        // A held note that does not sound never drives the bow.
        auto& silent = test::holdNote (*e, 74, 3, 1.0f, false);
        silent.hasPressure = true;
        silent.pressure = 1.0f;

        e->updateBowForceTarget();
        EXPECT_NEAR (e->bow.state.forceTarget, c.expectedTarget, 2.0e-6f);
        EXPECT_EQ (e->bow.continuousControl, c.expectedContinuous);
    }
}

TEST (VoiceDynamics, LegatoStrokesUseTheStrokeVelocity)
{
    auto e = test::preparedEngine (48000.0, withBowControl (1));
    test::holdNote (*e, 69, 2, 1.0f);
    e->bow.state.legatoStroke = true;
    e->bow.state.strokeVelocity = 0.4f;

    e->updateBowForceTarget();
    EXPECT_NEAR (e->bow.state.forceTarget, 0.55f * 0.4f + 0.05f, 1.0e-6f);
}

TEST (VoiceDynamics, WithoutSoundingNotesOnlyTheSustainPedalHoldsTheTarget)
{
    for (const bool sustain : { false, true })
    {
        auto e = test::preparedEngine (48000.0, withBowControl (1));
        test::holdNote (*e, 69, 2, 1.0f, false);
        e->controllers.sustain = sustain;
        e->bow.state.forceTarget = 0.3f;

        e->updateBowForceTarget();
        EXPECT_EQ (e->bow.state.forceTarget, sustain ? 0.3f : 0.0f) << sustain;
    }
}

TEST (SampleRendering, ReRankingLetsTheTwoHighestHeldNotesSound)
{
    auto e = test::preparedEngine (48000.0, withBowControl (1));

    // Ring order differs from pitch order; the newest note waits for the re-ranking.
    auto& high = test::holdNote (*e, 72, 3, 0.8f, true);
    auto& low = test::holdNote (*e, 60, 0, 0.8f, true);
    auto& middle = test::holdNote (*e, 65, 1, 0.8f, false);
    e->notes.state.reorderPending = true;
    e->notes.state.reorderTime = 0.01;

    test::renderInternal (*e, static_cast<int> (0.005 * e->internalRate));
    EXPECT_TRUE (e->notes.state.reorderPending);
    EXPECT_TRUE (low.sounding);
    EXPECT_FALSE (middle.sounding);

    test::renderInternal (*e, static_cast<int> (0.006 * e->internalRate));
    EXPECT_FALSE (e->notes.state.reorderPending);
    EXPECT_TRUE (high.sounding);
    EXPECT_TRUE (middle.sounding);
    EXPECT_FALSE (low.sounding);
    EXPECT_GT (e->bow.state.forceTarget, 0.0f);
}

TEST (SampleRendering, ContactPointSetsTheBowDistanceFromTheBridge)
{
    struct Case
    {
        float contact, beta;
    };

    for (const auto& c : { Case { 0.0f, 0.2f }, Case { 0.5f, 0.08f }, Case { 1.0f, 0.025f } })
    {
        ParameterSnapshot p;
        p.contactPoint = c.contact;
        auto e = test::preparedEngine (48000.0, p);
        e->bow.state.contact = c.contact;

        test::renderInternal (*e, 1);
        for (const auto& string : e->strings.strings)
            EXPECT_NEAR (string.bowPosition, c.beta, 1.0e-6f) << c.contact;
    }
}

TEST (SampleRendering, OnlyWoodWithBowDriftMovesTheBow)
{
    for (const int woodTone : { 0, 1, 2 })
    {
        ParameterSnapshot p;
        p.body = woodTone;
        auto e = test::preparedEngine (48000.0, p);

        float lowest = 1.0f, highest = 0.0f;
        for (int i = 0; i < 20000; ++i)
        {
            test::renderInternal (*e, 1);
            lowest = std::min (lowest, e->strings.strings[2].bowPosition);
            highest = std::max (highest, e->strings.strings[2].bowPosition);
        }

        if (woodTone == 2)
        {
            EXPECT_NE (e->modulators.bowDrift.state2, 0.0f);
            EXPECT_GT (highest - lowest, 1.0e-4f);
        }
        else
        {
            // Not stepped at all: no draw from the shared generator either.
            EXPECT_EQ (e->modulators.bowDrift.state1, 0.0f) << woodTone;
            EXPECT_EQ (lowest, 0.08f) << woodTone;
            EXPECT_EQ (highest, 0.08f) << woodTone;
        }
    }
}

TEST (SampleRendering, BowChangeFlipsDirectionAtTheBottomOfTheDip)
{
    auto e = test::preparedEngine (48000.0);
    const double rate = e->internalRate;

    // A bow moving up near the tip, held on the A string.
    e->bow.state.forceTarget = e->bow.state.forceStage = e->bow.state.force = 0.5f;
    e->bow.state.direction = 1.0f;
    e->bow.state.travel = 0.9799f;
    e->notes.state.currentString = 2;
    e->strings.voices[2].engagement = 1.0f;
    e->strings.voices[2].strokeTime = 0.5f;
    e->strings.voices[0].strokeTime = 0.5f;

    int start = -1, flip = -1, end = -1;
    float phaseBeforeFlip = 0.0f;

    for (int i = 0; i < static_cast<int> (0.05 * rate) && end < 0; ++i)
    {
        const float phase = e->bow.state.changePhase;
        const float direction = e->bow.state.direction;
        const bool changing = e->bow.state.changing;
        test::renderInternal (*e, 1);

        if (! changing && e->bow.state.changing)
            start = i;
        if (direction != e->bow.state.direction)
        {
            flip = i;
            phaseBeforeFlip = phase;
            EXPECT_LE (e->bow.state.changePhase, 0.0f);
            EXPECT_EQ (e->strings.voices[2].attackWindow, 1.0f);
            EXPECT_LT (e->strings.voices[2].strokeTime, 1.5f / static_cast<float> (rate));
            EXPECT_EQ (e->strings.voices[0].strokeTime, 0.5f);
        }
        if (changing && ! e->bow.state.changing)
            end = i;
    }

    ASSERT_GE (start, 0);
    ASSERT_GT (flip, start);
    ASSERT_GT (end, flip);
    EXPECT_GT (phaseBeforeFlip, 0.0f);
    EXPECT_EQ (e->bow.state.direction, -1.0f);
    EXPECT_EQ (e->bow.state.changePhase, 1.0f);
    EXPECT_NEAR ((flip - start) / rate, 0.008, 2.0 / rate);
    EXPECT_NEAR ((end - flip) / rate, 0.015, 2.0 / rate);
}

TEST (SampleRendering, NoBowChangeStartsWithoutABowForceTarget)
{
    auto e = test::preparedEngine (48000.0);
    e->bow.state.force = e->bow.state.forceStage = 0.3f;
    e->bow.state.direction = -1.0f;
    e->bow.state.travel = 0.01f;

    test::renderInternal (*e, 100);
    EXPECT_FALSE (e->bow.state.changing);
    EXPECT_EQ (e->bow.state.direction, -1.0f);
}

TEST (SampleRendering, VibratoIsAtMost38CentsAndTheModWheelAddsItOnlyWhenItDoesNotBow)
{
    struct Case
    {
        int bowControl;
        float vibrato;
        float expectedPeak;
    };

    // Stroke vibrato fully open (level 1.3) plus the mod wheel at 1: the depth is
    // capped at 1. With the mod wheel bowing, only the stroke vibrato remains.
    const Case cases[] = { { 1, 1.0f, 38.0f }, { 1, 0.0f, 38.0f }, { 2, 0.0f, 0.0f }, { 6, 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bow control " << c.bowControl << ", vibrato " << c.vibrato);

        // Two engines that differ only in the note's vibrato flag draw the same
        // random values, so their pitch difference is the vibrato alone.
        EnginePointer engines[2];
        for (int k = 0; k < 2; ++k)
        {
            ParameterSnapshot p;
            p.bowControl = c.bowControl;
            p.vibratoDepth = c.vibrato;
            engines[k] = test::preparedEngine (48000.0, p);
            auto& e = *engines[k];
            e.controllers.modWheel = 1.0f;
            e.vibrato.stroke.active = true;
            e.vibrato.stroke.level = 1.3f;
            e.vibrato.stroke.envelope[0] = e.vibrato.stroke.envelope[1] = 1.3f;
            e.vibrato.stroke.attackPole = 0.01f;
            e.vibrato.stroke.swellStart = 100.0f;
            test::stopString (e, 2, 523.25f);
            e.strings.voices[2].engagement = 1.0f;
            // Velocity 0 keeps the bow force at 0, so that the cycle tracking
            // learns no intonation that would differ between the two engines.
            test::holdNote (e, 72, 2, 0.0f).noVibrato = k == 1;
        }

        float peak = 0.0f;
        for (int i = 0; i < 48000; ++i)
        {
            test::renderInternal (*engines[0], 1);
            test::renderInternal (*engines[1], 1);
            const float vibrato = test::cents (static_cast<double> (engines[0]->strings.voices[2].frequency)
                                               / engines[1]->strings.voices[2].frequency);
            peak = std::max (peak, std::fabs (vibrato));
        }

        EXPECT_LE (peak, 38.01f);
        EXPECT_NEAR (peak, c.expectedPeak, 0.1f);
    }
}

TEST (SampleRendering, BrightnessTargetOnlyForMaterialsWithBrightnessWeights)
{
    struct Case
    {
        float weights[3];
        float tone, contact, forceTarget;
        float expected;
    };

    // The Bright and Steel weights are 15, 6, 6; Mellow has none.
    const Case cases[] = {
        { { 15.0f, 6.0f, 6.0f }, 0.0f, 0.5f, 0.6f, 1.4748573f },   // 10^(6.75 / 40)
        { { 15.0f, 6.0f, 6.0f }, 1.0f, 1.0f, 0.6f, 1.9952623f },   // clamped at +12 dB
        { { 15.0f, 6.0f, 6.0f }, -1.0f, 0.0f, 0.06f, 0.50118723f }, // clamped at -12 dB
        { { 0.0f, 0.0f, 0.0f }, 1.0f, 1.0f, 0.6f, 1.7f },          // keeps its value
    };

    for (const auto& c : cases)
    {
        ParameterSnapshot p;
        p.bowWeight = c.tone;
        p.contactPoint = c.contact;
        auto e = test::preparedEngine (48000.0, p);
        e->material.brightnessPerForce = c.weights[0];
        e->material.brightnessPerWeight = c.weights[1];
        e->material.brightnessPerContact = c.weights[2];
        e->bow.state.contact = c.contact;
        e->bow.state.forceTarget = c.forceTarget;
        e->output.state.brightnessTarget = 1.7f;

        test::renderInternal (*e, 1);
        EXPECT_NEAR (e->output.state.brightnessTarget, c.expected, 2.0e-6f) << c.weights[0] << " " << c.tone;
        EXPECT_GE (e->output.state.brightnessTarget, 0.50118723f);
        EXPECT_LE (e->output.state.brightnessTarget, 1.9952624f);
    }
}
