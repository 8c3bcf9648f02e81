/*
 * Checks the engine's per-sample rendering: re-ranking of held notes after a timed delay, the bow
 * position set by the contact point, bow drift only for one wood tone, the attack restart at a bow
 * change, the vibrato depth cap and the brightness target. Each test prepares an engine from a
 * ParameterSnapshot and overwrites internal state through TestSetUp::of. It then renders a few
 * internal samples with test::renderInternal and reads the results back through view(). The state
 * writes always come after preparation and before the first render.
 */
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
    // Low and high are held with the last flag true, middle with it false; only low is checked as
    // sounding before the re-ranking.
    auto& low = test::holdNote (*e, 60, 0, 0.8f, true);
    auto& middle = test::holdNote (*e, 65, 1, 0.8f, false);
    auto& plan = TestSetUp::of (*e).notes.state;
    // The re-ranking is due 0.01 s after this point, so two render steps of 5 ms and 6 ms fall on
    // either side of it.
    plan.reorderPending = true;
    plan.reorderTime = 0.01;

    // After 5 ms, which is less than the 10 ms delay, nothing has been re-ranked: the plan is
    // still pending and middle stays silent.
    test::renderInternal (*e, static_cast<int> (0.005 * e->view().internalRate));
    EXPECT_TRUE (e->view().notes.state.reorderPending);
    EXPECT_TRUE (low.sounding);
    EXPECT_FALSE (middle.sounding);

    // The total is now 11 ms, past the 10 ms delay: the two highest held notes (72 and 65) sound
    // and 60 is dropped.
    test::renderInternal (*e, static_cast<int> (0.006 * e->view().internalRate));
    EXPECT_FALSE (e->view().notes.state.reorderPending);
    EXPECT_TRUE (high.sounding);
    EXPECT_TRUE (middle.sounding);
    EXPECT_FALSE (low.sounding);
    EXPECT_GT (e->view().bow.state.forceTarget, 0.0f);
}

TEST (SampleRendering, ContactPointSetsTheBowDistanceFromTheBridge)
{
    struct Case
    {
        float contact, beta;
    };

    // Contact 0 gives the largest distance (0.2) and 1 the smallest (0.025). The midpoint gives
    // 0.08, not their mean of 0.1125, so the mapping is not linear.
    for (const auto& c : { Case { 0.0f, 0.2f }, Case { 0.5f, 0.08f }, Case { 1.0f, 0.025f } })
    {
        ParameterSnapshot p;
        p.contactPoint = c.contact;
        auto e = test::preparedEngine (48000.0, p);
        // Writing the bow state's contact as well as the parameter lets a single rendered sample
        // already show the final position.
        TestSetUp::of (*e).bow.state.contact = c.contact;

        test::renderInternal (*e, 1);
        // Every string's bow position must match, not only the bowed one.
        for (float position : e->view().strings.waveguides.bowPosition)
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

        // The starting values lie outside the range being tracked, so the first rendered sample
        // replaces both.
        float lowest = 1.0f, highest = 0.0f;
        // 20000 samples give the drift time to move the bow position of string 2 measurably.
        for (int i = 0; i < 20000; ++i)
        {
            test::renderInternal (*e, 1);
            lowest = std::min (lowest, e->view().strings.waveguides.bowPosition[2]);
            highest = std::max (highest, e->view().strings.waveguides.bowPosition[2]);
        }

        if (woodTone == 2)
        {
            EXPECT_NE (e->view().modulators.noise.state2[Modulators::bowDrift], 0.0f);
            EXPECT_GT (highest - lowest, 1.0e-4f);
        }
        else
        {
            // Not stepped at all: no draw from the shared generator either.
            EXPECT_EQ (e->view().modulators.noise.state1[Modulators::bowDrift], 0.0f) << woodTone;
            // 0.08 is the position the contact-point test expects for contact 0.5; without drift
            // it must stay exact on every sample.
            EXPECT_EQ (lowest, 0.08f) << woodTone;
            EXPECT_EQ (highest, 0.08f) << woodTone;
        }
    }
}

TEST (SampleRendering, ABowChangeRestartsTheAttackOfTheStringsUnderTheBow)
{
    auto e = test::preparedEngine (48000.0);

    // A bow moving up near the tip, on the A string; the G string rings on its own.
    auto set = TestSetUp::of (*e);
    // Target, stage and current force are set equal so that the force does not ramp while the test
    // waits for the turn.
    set.bow.state.forceTarget = set.bow.state.forceStage = set.bow.state.force = 0.5f;
    set.bow.state.direction = 1.0f;
    set.bow.state.travel = 0.9799f;
    set.notes.state.currentString = 2;
    // Only string 2 is engaged under the bow. String 0 gets the same stroke time but no
    // engagement, so its stroke time must stay at 0.5.
    set.strings.voices[2].engagement = 1.0f;
    set.strings.voices[2].strokeTime = 0.5f;
    set.strings.voices[0].strokeTime = 0.5f;

    bool turned = false;
    // The loop stops on the first sample whose direction differs from the one before; at most 50
    // ms of internal samples are tried.
    for (int i = 0; i < static_cast<int> (0.05 * e->view().internalRate) && ! turned; ++i)
    {
        const float direction = e->view().bow.state.direction;
        test::renderInternal (*e, 1);
        turned = direction != e->view().bow.state.direction;
    }

    ASSERT_TRUE (turned);
    EXPECT_EQ (e->view().strings.voices[2].attackWindow, 1.0f);
    // Less than 1.5 internal sample periods means the stroke time restarted at the turn and
    // advanced by at most one sample.
    EXPECT_LT (e->view().strings.voices[2].strokeTime, 1.5f / static_cast<float> (e->view().internalRate));
    EXPECT_EQ (e->view().strings.voices[2].regularity, 0.0f);
    EXPECT_EQ (e->view().strings.voices[0].strokeTime, 0.5f);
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
        // Both engines of a pair get identical parameters, mod wheel and stroke state; only
        // noVibrato on the held note differs.
        for (int k = 0; k < 2; ++k)
        {
            ParameterSnapshot p;
            p.bowControl = c.bowControl;
            p.vibratoDepth = c.vibrato;
            engines[k] = test::preparedEngine (48000.0, p);
            auto& e = *engines[k];
            e.setModWheel (1.0f);
            auto& stroke = TestSetUp::of (e).vibrato.stroke;
            stroke.active = true;
            stroke.level = 1.3f;
            stroke.envelope[0] = stroke.envelope[1] = 1.3f;
            stroke.attackPole = 0.01f;
            stroke.swellStart = 100.0f;
            // String 2 is stopped at 523.25 Hz, which is MIDI note 72, the note held below.
            test::stopString (e, 2, 523.25f);
            TestSetUp::of (e).strings.voices[2].engagement = 1.0f;
            // Velocity 0 keeps the bow force at 0, so that the cycle tracking
            // learns no intonation that would differ between the two engines.
            test::holdNote (e, 72, 2, 0.0f).noVibrato = k == 1;
        }

        float peak = 0.0f;
        // The two engines are rendered in lockstep, one internal sample each, so their frequencies
        // are compared at the same instant.
        for (int i = 0; i < 48000; ++i)
        {
            test::renderInternal (*engines[0], 1);
            test::renderInternal (*engines[1], 1);
            const float vibrato = test::cents (static_cast<double> (engines[0]->view().strings.voices[2].frequency)
                                               / engines[1]->view().strings.voices[2].frequency);
            peak = std::max (peak, std::fabs (vibrato));
        }

        // The 0.01 cent margin lets rounding in the cents conversion pass above the 38 cent cap.
        EXPECT_LE (peak, 38.01f);
        EXPECT_NEAR (peak, c.expectedPeak, 0.1f);
    }
}

TEST (SampleRendering, BrightnessTargetOnlyForMaterialsWithBrightnessWeights)
{
    struct Case
    {
        int material;
        float tone, contact, forceTarget;
        float expected;
    };

    // The Bright and Steel weights are 15, 6, 6; Mellow has none.
    const Case cases[] = {
        { MaterialChoice::bright, 0.0f, 0.5f, 0.6f, 1.4748573f },   // 10^(6.75 / 40)
        { MaterialChoice::steel, 1.0f, 1.0f, 0.6f, 1.9952623f },    // clamped at +12 dB
        { MaterialChoice::bright, -1.0f, 0.0f, 0.06f, 0.50118723f }, // clamped at -12 dB
        { MaterialChoice::mellow, 1.0f, 1.0f, 0.6f, 1.7f },         // keeps its value
    };

    for (const auto& c : cases)
    {
        ParameterSnapshot p;
        p.stringMaterial = c.material;
        p.bowWeight = c.tone;
        p.contactPoint = c.contact;
        auto e = test::preparedEngine (48000.0, p);
        auto set = TestSetUp::of (*e);
        set.bow.state.contact = c.contact;
        set.bow.state.forceTarget = c.forceTarget;
        // A preset of 1.7 shows whether rendering wrote the target; the Mellow case must still
        // read 1.7 afterwards.
        set.output.state.brightnessTarget = 1.7f;

        test::renderInternal (*e, 1);
        const float target = e->view().output.state.brightnessTarget;
        EXPECT_NEAR (target, c.expected, 2.0e-6f) << "strings " << c.material << ", tone " << c.tone;
        // Every case, Mellow included, must lie within the clamp range from the -12 dB to the +12
        // dB value.
        EXPECT_GE (target, 0.50118723f);
        EXPECT_LE (target, 1.9952624f);
    }
}
