#include "engine/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tovalin;

TEST (SampleRendering, ReRankingLetsTheTwoHighestHeldNotesSound)
{
    ParameterSnapshot p;
    p.bowControl = BowControl::velocity;
    auto e = test::preparedEngine (48000.0, p);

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
        for (float position : e->strings.waveguides.bowPosition)
            EXPECT_NEAR (position, c.beta, 1.0e-6f) << c.contact;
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
            lowest = std::min (lowest, e->strings.waveguides.bowPosition[2]);
            highest = std::max (highest, e->strings.waveguides.bowPosition[2]);
        }

        if (woodTone == 2)
        {
            EXPECT_NE (e->modulators.noise.state2[Modulators::bowDrift], 0.0f);
            EXPECT_GT (highest - lowest, 1.0e-4f);
        }
        else
        {
            // Not stepped at all: no draw from the shared generator either.
            EXPECT_EQ (e->modulators.noise.state1[Modulators::bowDrift], 0.0f) << woodTone;
            EXPECT_EQ (lowest, 0.08f) << woodTone;
            EXPECT_EQ (highest, 0.08f) << woodTone;
        }
    }
}

TEST (SampleRendering, ABowChangeRestartsTheAttackOfTheStringsUnderTheBow)
{
    auto e = test::preparedEngine (48000.0);

    // A bow moving up near the tip, on the A string; the G string rings on its own.
    e->bow.state.forceTarget = e->bow.state.forceStage = e->bow.state.force = 0.5f;
    e->bow.state.direction = 1.0f;
    e->bow.state.travel = 0.9799f;
    e->notes.state.currentString = 2;
    e->strings.voices[2].engagement = 1.0f;
    e->strings.voices[2].strokeTime = 0.5f;
    e->strings.voices[0].strokeTime = 0.5f;

    bool turned = false;
    for (int i = 0; i < static_cast<int> (0.05 * e->internalRate) && ! turned; ++i)
    {
        const float direction = e->bow.state.direction;
        test::renderInternal (*e, 1);
        turned = direction != e->bow.state.direction;
    }

    ASSERT_TRUE (turned);
    EXPECT_EQ (e->strings.voices[2].attackWindow, 1.0f);
    EXPECT_LT (e->strings.voices[2].strokeTime, 1.5f / static_cast<float> (e->internalRate));
    EXPECT_EQ (e->strings.voices[2].regularity, 0.0f);
    EXPECT_EQ (e->strings.voices[0].strokeTime, 0.5f);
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
