/*
 * Tests how string voices set their pitch, vibrato, bow engagement and learned intonation. Each
 * test builds a prepared engine at 48 kHz and sets up voices, notes and the bow through the test
 * helpers and TestSetUp. It then renders and reads the results back through the engine's read-only
 * view. Table cases run under SCOPED_TRACE, and each case gets a fresh engine so no voice state
 * carries over from one case to the next.
 */
#include "engine/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace tovalin;

TEST (StringVoice, AReleasedStringFallsBackToItsOpenPitch)
{
    // Each value holds the stopped string in a different way; only nothing, the released case,
    // lets it go.
    enum Hold
    {
        nothing,
        heldNote,
        bowStillOn,
        ringing
    };

    struct Case
    {
        const char* name;
        Hold hold;
        bool released;
    };

    const Case cases[] = { { "released", nothing, true },
                           { "a held note, even a silent one", heldNote, false },
                           { "bow still on the string", bowStillOn, false },
                           { "still ringing", ringing, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto e = test::preparedEngine (48000.0);
        // The string is stopped at 330 Hz first, so that a release has a stopped pitch to fall
        // back from.
        test::stopString (*e, 1, 330.0f);
        auto& voice = TestSetUp::of (*e).strings.voices[1];

        if (c.hold == heldNote)
            test::holdNote (*e, 64, 1, 0.8f, false);
        if (c.hold == bowStillOn)
            voice.engagement = 0.5f;
        if (c.hold == ringing)
            voice.ringing = true;

        // One internal sample is enough for the voice to either let go or keep the stop.
        test::renderInternal (*e, 1);

        const StringVoice& v = e->view().strings.voices[1];
        const float open = e->view().strings.openFrequency[1];
        if (c.released)
        {
            EXPECT_EQ (v.fingerStop, 0.0f);
            EXPECT_EQ (v.targetFingerStop, 0.0f);
            // The log frequency must equal the log of the open frequency exactly, not merely be
            // close to it.
            EXPECT_EQ (v.logFrequency, std::log (open));
            // An open string sounds with its own intonation offset (7 cents on D).
            EXPECT_NEAR (v.frequency, open * std::exp2 (7.0 / 1200.0), 1.0e-6 * open);
            EXPECT_EQ (v.tunedFor.stop, 0.0f);
        }
        else
        {
            // A held case keeps stop 100 and stays within 0.01 Hz of 330 Hz.
            EXPECT_EQ (v.targetFingerStop, 100.0f);
            EXPECT_NEAR (v.frequency, 330.0f, 0.01f);
        }
    }
}

TEST (StringVoice, OnlyStoppedNotesGetVibratoAndPitchNoise)
{
    enum Kind
    {
        openString,
        naturalHarmonic,
        stoppedNote,
        ownBendMoved
    };

    struct Case
    {
        const char* name;
        Kind kind;
        // This is the ratio of the highest to the lowest rendered frequency, in cents; a range of
        // 0 to 0 means the pitch never moved.
        float minSpread, maxSpread; // cents over half a second
    };

    const Case cases[] = { { "open string", openString, 0.0f, 0.0f },
                           { "natural harmonic", naturalHarmonic, 0.0f, 0.0f },
                           { "stopped note", stoppedNote, 60.0f, 100.0f },
                           { "stopped note whose own bend moved", ownBendMoved, 0.2f, 30.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ParameterSnapshot p;
        p.vibratoDepth = 1.0f;
        auto e = test::preparedEngine (48000.0, p);
        auto set = TestSetUp::of (*e);
        // The stroke is forced active with both envelope values at 1, so a vibrato depth of 1 is
        // not held back by the stroke.
        set.vibrato.stroke.active = true;
        set.vibrato.stroke.envelope[0] = set.vibrato.stroke.envelope[1] = 1.0f;
        set.vibrato.stroke.attackPole = 0.01f;
        set.vibrato.stroke.swellStart = 100.0f;

        const float open = e->view().strings.openFrequency[3];
        auto& voice = set.strings.voices[3];
        voice.engagement = 1.0f;
        // The note sounds without bow force, so that no intonation is learned.
        auto& note = test::holdNote (*e, 88, 3, 0.0f);

        float expected = 0.0f;
        if (c.kind == openString)
        {
            // The open string sounds 4 cents above its open frequency, its own intonation offset
            // on this string.
            expected = static_cast<float> (open * std::exp2 (4.0 / 1200.0));
        }
        else if (c.kind == naturalHarmonic)
        {
            // The voice is placed directly on the second harmonic of the open string, at stop 1.2,
            // with no stopString call.
            voice.harmonic = 2;
            voice.logFrequency = voice.targetLogFrequency = std::log (2.0f * open);
            voice.fingerStop = voice.targetFingerStop = 1.2f;
            expected = 2.0f * open;
        }
        else
        {
            test::stopString (*e, 3, 1318.5f);
            // The own-bend case differs from the stopped case only by noVibrato, and its allowed
            // spread shrinks from 60–100 to 0.2–30 cents.
            note.noVibrato = c.kind == ownBendMoved;
        }

        const StringVoice& v = e->view().strings.voices[3];
        float lowest = 1.0e9f, highest = 0.0f;
        // The test renders one sample at a time so that the minimum and maximum catch every
        // frequency the voice passes through.
        for (int i = 0; i < 48000; ++i)
        {
            test::renderInternal (*e, 1);
            lowest = std::min (lowest, v.frequency);
            highest = std::max (highest, v.frequency);
        }

        const float spread = test::cents (static_cast<double> (highest) / lowest);
        EXPECT_GE (spread, c.minSpread);
        EXPECT_LE (spread, c.maxSpread);

        // Only the open-string and harmonic cases set an expected value; stopped notes check the
        // spread alone.
        if (expected > 0.0f)
        {
            EXPECT_NEAR (v.frequency, expected, 2.0e-6f * expected);
        }
    }
}

TEST (StringVoice, BendingAnOpenStringUpwardsStopsIt)
{
    struct Case
    {
        float pitchBend;
        float stop;
        double semitones;
    };

    // The global bend range is 2 semitones.
    for (const auto& c : { Case { 0.5f, 100.0f, 1.0 }, Case { -0.5f, 0.0f, -1.0 }, Case { 0.0f, 0.0f, 0.0 } })
    {
        auto e = test::preparedEngine (48000.0);
        test::holdNote (*e, 69, 2, 0.8f);
        e->setPitchBend (c.pitchBend);

        test::renderInternal (*e, 1);
        const auto& v = e->view().strings.voices[2];
        EXPECT_EQ (v.tunedFor.stop, c.stop) << c.pitchBend;
        // A bend of 0.5 at a 2-semitone range gives 1 semitone, so the test expects 100 + 6 = 106
        // cents above open; 6 is this string's open offset.
        EXPECT_NEAR (test::cents (v.frequency / e->view().strings.openFrequency[2]), 100.0 * c.semitones + 6.0, 1.0e-3)
            << c.pitchBend;
    }
}

TEST (StringVoice, TwoBowedStringsShareTheBow)
{
    auto e = test::preparedEngine (48000.0);
    test::holdNote (*e, 64, 1, 0.8f);
    test::holdNote (*e, 72, 2, 0.8f);
    TestSetUp::of (*e).strings.voices[3].engagement = 1.0f; // the bow leaves the E string

    // The test renders 0.2 s at the internal rate.
    test::renderInternal (*e, static_cast<int> (0.2 * e->view().internalRate));
    // Both bowed strings settle at the same engagement, and the E string, set to 1, fades below
    // 1e-4.
    EXPECT_NEAR (e->view().strings.voices[1].engagement, 0.65f, 1.0e-4f);
    EXPECT_NEAR (e->view().strings.voices[2].engagement, 0.65f, 1.0e-4f);
    EXPECT_LT (e->view().strings.voices[3].engagement, 1.0e-4f);
    EXPECT_EQ (e->view().strings.voices[0].engagement, 0.0f);
}

TEST (StringVoice, IntonationIsLearnedFromTheStickSlipCycleExceptForHarmonics)
{
    struct Case
    {
        const char* name;
        int harmonic;
        bool learns;
    };

    for (const auto& c : { Case { "stopped note", 0, true }, Case { "natural harmonic", 2, false } })
    {
        SCOPED_TRACE (c.name);
        ParameterSnapshot p;
        p.vibratoDepth = 0.0f;
        p.idealCycle = 0.0f; // "bowing" 1: the friction alone shapes the cycle
        p.bowControl = 1;
        auto e = test::preparedEngine (48000.0, p);
        // Flush-to-zero stays on for the whole render, because the object lives until the end of
        // the loop body.
        test::ScopedFlushToZero ftz;

        auto set = TestSetUp::of (*e);
        auto& voice = set.strings.voices[2];
        // The harmonic case plays twice the open pitch at stop 1.2; the stopped case plays 523.25
        // Hz at stop 100.
        const float hz = c.harmonic != 0 ? 2.0f * e->view().strings.openFrequency[2] : 523.25f;
        voice.logFrequency = voice.targetLogFrequency = std::log (hz);
        voice.fingerStop = voice.targetFingerStop = c.harmonic != 0 ? 1.2f : 100.0f;
        voice.harmonic = c.harmonic;
        voice.intonationCents = 20.0f; // far sharp of what the string plays
        test::holdNote (*e, 81, 2, 0.8f);
        set.notes.state.currentString = 2;
        set.bow.state.strokeVelocity = 0.8f;

        // The test renders 48000 host samples to give the stick-slip cycle time to pull the
        // 20-cent offset below 10.
        test::render (*e, 48000);
        const StringVoice& v = e->view().strings.voices[2];
        if (c.learns)
        {
            EXPECT_LT (v.intonationCents, 10.0f);
        }
        else
        {
            EXPECT_EQ (v.intonationCents, 20.0f);
        }
        // The open-string offset stays at 6 cents in both cases; only the stopped offset is
        // learned.
        EXPECT_EQ (v.openIntonationCents, 6.0f);
    }
}
