/*
 * Runs a full ViolinEngine through a long random MIDI stream under four parameter settings. After
 * each block it checks that every output sample is finite and that the engine's learned
 * corrections and internal state stay sane. firstProblem walks the engine's view: it checks
 * per-string intonation and force trim against fixed limits, tests the voice, waveguide, bow,
 * body, vibrato and output values for NaN or infinity, and returns text for the first failure. The
 * random generator has a fixed seed, so a failing block reproduces on every run.
 */
#include "engine/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tovalin;

namespace
{
bool finite (float x) { return std::isfinite (x); }

// Checks every learned correction against its bounds and every per-string
// value for NaN or infinity; returns a description of the first problem.
std::string firstProblem (const ViolinEngine& e)
{
    const auto view = e.view();

    // Four strings, indexed 0 to 3 in both voices and waveguides.
    for (int i = 0; i < 4; ++i)
    {
        const auto& v = view.strings.voices[i];
        const auto& s = view.strings.waveguides;
        const std::string where = " on string " + std::to_string (i);

        // Written as the negation of an in-range test, so a NaN value also fails, since every
        // comparison with NaN is false.
        if (! (v.intonationCents >= -50.0f && v.intonationCents <= 50.0f))
            return "intonation " + std::to_string (v.intonationCents) + where;
        if (! (v.openIntonationCents >= -50.0f && v.openIntonationCents <= 50.0f))
            return "open intonation " + std::to_string (v.openIntonationCents) + where;
        // Force trim is checked as a factor from 0.4 to 1.6, unlike the ±50 cent limits on
        // intonation.
        if (! (v.forceTrim >= 0.4f && v.forceTrim <= 1.6f))
            return "force trim " + std::to_string (v.forceTrim) + where;

        for (float x : { v.frequency, v.logFrequency, v.engagement, v.regularity, v.pluckPulse, v.onsetCents,
                         s.bridgeWave[i], s.nutLoss.state[i], s.bridgeLoss.state[i], s.fingerLossBack.state[i],
                         s.contactA.fastHeat[i], s.contactA.slowHeat[i], s.contactB.slipVelocity[i],
                         s.bridgeDelay[i], s.fingerDelay[i], s.nutDelay[i] })
            if (! finite (x))
                return "non-finite voice or string state" + where;
    }

    for (float x : { view.bow.state.force, view.bow.state.forceStage, view.bow.state.travel, view.body.bodyFeedback, view.vibrato.phase,
                     view.output.state.brightnessTarget, view.output.gain })
        if (! finite (x))
            return "non-finite bow or body state";

    // An empty string means no problem was found.
    return {};
}
} // namespace

TEST (VoiceLearning, CorrectionsStayInBoundsUnderALongRandomMidiStream)
{
    // Denormals are flushed to zero for the rest of the test, as on a processor set up for
    // real-time audio.
    test::ScopedFlushToZero ftz;

    struct Setting
    {
        int bowControl;
        int articulation;
        float grit, contact, bowing;
    };

    // Clean and scratchy bowing, at both ends of the contact range, with the
    // controllers that drive the bow and with the key-switched articulations.
    const Setting settings[] = { { 1, 0, 1.0f, 0.0f, 1.0f }, { 0, 0, 0.5f, 1.0f, 0.6f },
                                 { 3, 0, 0.0f, 0.5f, 0.0f }, { 6, 2, 0.8f, 0.3f, 0.9f } };

    std::mt19937 random (20261214);

    for (const auto& setting : settings)
    {
        ParameterSnapshot p;
        p.bowControl = setting.bowControl;
        p.articulation = setting.articulation;
        p.gritRoughness = roughnessFromGrit (setting.grit);
        p.gritWobble = wobbleFromGrit (setting.grit);
        p.gritBite = biteFromGrit (setting.grit);
        p.contactPoint = setting.contact;
        // idealCycle runs opposite to bowing, so bowing 1.0 gives an idealCycle of 0 and bowing
        // 0.6 gives 0.4.
        p.idealCycle = 1.0f - setting.bowing;
        p.glideMs = 120.0f;
        test::Player player (p);
        auto& e = *player.engine;

        std::vector<float> left (480), right (480);

        for (int block = 0; block < 600; ++block) // 6 s at 48 kHz
        {
            // The kind picks the event: 0 to 3 note-on (40%), 4 and 5 note-off, 6 pitch bend, 7
            // channel pressure, 8 controller 1 or 2, and 9 an all-notes-off, sent only on blocks
            // divisible by 97.
            const int kind = static_cast<int> (random() % 10);
            // Notes 50 to 109, across channels 0 to 2.
            const int note = 50 + static_cast<int> (random() % 60);
            const int value = static_cast<int> (random() % 128);
            const int channel = static_cast<int> (random() % 3);

            // The velocity 1 + value % 127 spans 1 to 127, so no note-on has velocity 0, which
            // MIDI treats as a note-off.
            if (kind < 4)
                player.send (static_cast<uint8_t> (0x90 | channel), note, 1 + value % 127);
            else if (kind < 6)
                player.send (static_cast<uint8_t> (0x80 | channel), note, value);
            else if (kind == 6)
                player.send (static_cast<uint8_t> (0xE0 | channel), value, static_cast<int> (random() % 128));
            else if (kind == 7)
            {
                // Channel pressure is a two-byte message, so it goes straight to handleMidi with
                // the player's live state.
                const uint8_t pressure[2] = { static_cast<uint8_t> (0xD0 | channel), static_cast<uint8_t> (value) };
                e.handleMidi (pressure, 2, false, *player.live);
            }
            else if (kind == 8)
                player.send (0xB0, static_cast<int> ((random() % 2) ? 2 : 1), value);
            else if (block % 97 == 0)
                player.send (0xB0, 123, 0);

            // 480 samples is 10 ms at 48 kHz, so 600 blocks make the six seconds.
            e.renderBlock (left.data(), right.data(), 480);

            for (int i = 0; i < 480; ++i)
                ASSERT_TRUE (finite (left[static_cast<size_t> (i)]) && finite (right[static_cast<size_t> (i)]))
                    << "block " << block;

            const auto problem = firstProblem (e);
            ASSERT_TRUE (problem.empty()) << problem << " in block " << block << " (bow control "
                                          << setting.bowControl << ")";
        }
    }
}
