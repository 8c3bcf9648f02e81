#include "NoteEngineFixture.h"

#include <cstring>
#include <vector>

using namespace tovalin;
using tovalin::testing::NoteEngine;

//==============================================================================
// The ring of held notes

TEST (HeldNoteRing, SeventeenNotesKeepTheSixteenNewestInOrder)
{
    NoteEngine t;

    for (int note = 55; note <= 71; ++note)
    {
        t.noteOn (note);
        t.advance (0.05);
    }

    ASSERT_EQ (t.view().notes.ring.count, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (t.view().notes.ring.notes[i].note, 56 + i) << i;
    EXPECT_EQ (t.view().notes.ring.find (55, 1), -1);
    EXPECT_TRUE (t.noteBit (55)); // the dropped note still shows as held

    // Its note off finds nothing and only updates the live state.
    t.noteOff (55);
    EXPECT_EQ (t.view().notes.ring.count, 16);
    EXPECT_FALSE (t.noteBit (55));
    EXPECT_EQ (t.live->noteEventCounter.load(), 18);
}

TEST (HeldNoteRing, RepeatedNoteReplacesItsEntry)
{
    NoteEngine t;
    t.noteOn (60);
    t.advance (0.5);
    t.noteOn (64);
    t.advance (0.5);
    t.noteOn (60);

    ASSERT_EQ (t.view().notes.ring.count, 2);
    EXPECT_EQ (t.view().notes.ring.notes[0].note, 64);
    EXPECT_EQ (t.view().notes.ring.notes[1].note, 60);
    EXPECT_DOUBLE_EQ (t.view().notes.ring.notes[1].onTime, 1.0);
}

TEST (HeldNoteRing, NoteOffChoosesTheEntryByChannel)
{
    struct Case
    {
        int offChannel;
        int remainingChannels; // count of entries left
        int remainingChannel;  // channel of the first entry left
    };

    // Note 60 is held on channel 2 (older) and channel 3 (newer), MPE mode.
    const Case cases[] = {
        { 3, 1, 2 }, // a member channel finds its own entry
        { 1, 1, 3 }, // the global channel finds the oldest entry on any channel
        { 4, 2, 2 }, // another member channel finds nothing
    };

    for (const auto& c : cases)
    {
        NoteEngine t;
        t.noteOn (60, 100, 2);
        t.advance (0.5);
        t.noteOn (60, 100, 3);
        ASSERT_EQ (t.view().notes.ring.count, 2);

        t.noteOff (60, 64, c.offChannel);
        ASSERT_EQ (t.view().notes.ring.count, c.remainingChannels) << c.offChannel;
        EXPECT_EQ (t.view().notes.ring.notes[0].channel, c.remainingChannel) << c.offChannel;
    }

    // A member channel also finds the note when it was played on the global channel.
    NoteEngine t;
    t.noteOn (60, 100, 1);
    t.noteOff (60, 64, 3);
    EXPECT_EQ (t.view().notes.ring.count, 0);
}

TEST (HeldNoteRing, AllNotesOffEmptiesTheRingAndTheLiveState)
{
    for (int number : { 120, 123 })
    {
        NoteEngine t;
        t.noteOn (60);
        t.advance (0.01);
        t.noteOn (67);
        t.advance (0.01);
        t.noteOn (100); // a bit in the second word
        t.setUp().bow.state.forceTarget = 0.7f;
        ASSERT_TRUE (t.view().notes.state.reorderPending);
        ASSERT_TRUE (t.view().vibrato.stroke.active);
        const int counter = t.live->noteEventCounter.load();

        t.controller (number, 0, 5); // from any channel

        EXPECT_EQ (t.view().notes.ring.count, 0) << number;
        EXPECT_EQ (t.live->heldNoteBits[0].load(), 0u) << number;
        EXPECT_EQ (t.live->heldNoteBits[1].load(), 0u) << number;
        EXPECT_EQ (t.live->noteEventCounter.load(), counter + 1) << number;
        EXPECT_FALSE (t.view().vibrato.stroke.active) << number;
        EXPECT_EQ (t.view().bow.state.forceTarget, 0.0f) << number;
        EXPECT_FALSE (t.view().notes.state.reorderPending) << number;
        EXPECT_EQ (t.view().notes.state.reorderTime, 0.0) << number;
    }
}

TEST (HeldNoteRing, SortsAreStableInBothDirections)
{
    HeldNote ring[5];
    const int notes[5] = { 60, 50, 60, 70, 50 };
    for (int i = 0; i < 5; ++i)
        ring[i].note = notes[i];

    int32_t up[5] = { 0, 1, 2, 3, 4 };
    int32_t down[5] = { 0, 1, 2, 3, 4 };
    sortHeldNotesAscending (up, 5, ring);
    sortHeldNotesDescending (down, 5, ring);

    EXPECT_EQ (std::vector<int32_t> (up, up + 5), (std::vector<int32_t> { 1, 4, 0, 2, 3 }));
    EXPECT_EQ (std::vector<int32_t> (down, down + 5), (std::vector<int32_t> { 3, 0, 2, 1, 4 }));
}

//==============================================================================
// Note ons, note offs and the live state

TEST (NoteMessages, NewEntryCarriesItsChannelAndRandomValues)
{
    struct Case
    {
        bool standard;
        int channel;
        int storedChannel;
        bool ownBend;
    };

    const Case cases[] = {
        { false, 1, 1, false },
        { false, 3, 3, true },
        { true, 3, 1, false }, // Standard mode: every message counts as channel 1
    };

    for (const auto& c : cases)
    {
        NoteEngine t;
        t.standardMode = c.standard;
        t.advance (0.25);
        t.noteOn (60, 127, c.channel);

        const HeldNote* e = t.held (60, c.storedChannel);
        ASSERT_NE (e, nullptr) << c.channel;
        EXPECT_EQ (e->channel, c.storedChannel);
        EXPECT_EQ (e->ownBend, c.ownBend);
        EXPECT_EQ (e->velocity, 1.0f);
        EXPECT_DOUBLE_EQ (e->onTime, 0.25);
        EXPECT_EQ (e->timbre, 0.5f);
        EXPECT_TRUE (e->sounding);
        EXPECT_EQ (e->pressureJitter == 0.0f && e->contactJitter == 0.0f, c.ownBend) << c.channel;
    }
}

TEST (NoteMessages, KeySwitchSetsTheArticulationAndPlaysNothing)
{
    for (int key : { 24, 25, 26 })
    {
        NoteEngine t;
        const uint32_t generator = t.view().noteRandom;

        t.noteOn (key, 100);
        EXPECT_EQ (t.view().notes.articulationOverride, key - 24);
        EXPECT_EQ (t.view().notes.ring.count, 0);
        EXPECT_TRUE (t.noteBit (key));
        EXPECT_EQ (t.live->lastNote.load(), -1);
        EXPECT_EQ (t.live->noteEventCounter.load(), 1);
        EXPECT_EQ (t.view().noteRandom, generator);

        t.noteOff (key);
        EXPECT_FALSE (t.noteBit (key));
        EXPECT_EQ (t.view().notes.articulationOverride, key - 24); // releasing the key does not undo it
    }

    // The override beats the parameter for every later note.
    NoteEngine t;
    t.noteOn (25);
    t.noteOn (60);
    ASSERT_NE (t.held (60), nullptr);
    EXPECT_FALSE (t.held (60)->sounding);
    EXPECT_GT (t.view().strings.voices[0].pluckAmplitude, 0.0f);
}

TEST (NoteMessages, UnplayableNoteCountsOnlyInTheLiveState)
{
    NoteEngine t;
    t.noteOn (50);
    EXPECT_EQ (t.view().notes.ring.count, 0);
    EXPECT_TRUE (t.noteBit (50));
    EXPECT_EQ (t.live->lastNote.load(), -1); // below 55: not shown as last note
    EXPECT_EQ (t.live->noteEventCounter.load(), 1);

    t.noteOn (60);
    EXPECT_EQ (t.live->lastNote.load(), 60);
}

TEST (NoteMessages, NoteOnWithVelocityZeroIsANoteOff)
{
    NoteEngine asNoteOn, asNoteOff;

    for (auto* t : { &asNoteOn, &asNoteOff })
    {
        t->noteOn (60);
        t->advance (0.3);
        t->noteOn (67);
        t->advance (0.3);
    }

    asNoteOn.send ({ 0x90, 67, 0 });
    asNoteOff.send ({ 0x80, 67, 0 });

    for (auto* t : { &asNoteOn, &asNoteOff })
    {
        EXPECT_EQ (t->view().notes.ring.count, 1);
        EXPECT_FALSE (t->noteBit (67));
        EXPECT_TRUE (t->held (60)->sounding); // the legato fall-back ran
        EXPECT_EQ (t->live->noteEventCounter.load(), 3);
    }

    EXPECT_EQ (asNoteOn.view().noteRandom, asNoteOff.view().noteRandom);
    EXPECT_DOUBLE_EQ (asNoteOn.view().notes.state.lastNoteDuration, 0.3);
}

TEST (NoteMessages, ReleasingTheLastNoteLetsItsStringRing)
{
    struct Case
    {
        int releaseVelocity;
        bool shortRepeat;
        bool keepBow;
    };

    const Case cases[] = {
        { 95, false, false },
        { 96, false, true }, // a firm release stops the bow on the string
        { 127, true, false }, // but not after quickly repeated short notes
    };

    for (const auto& c : cases)
    {
        NoteEngine t;
        if (c.shortRepeat)
        {
            t.noteOn (62);
            t.advance (0.05);
            t.noteOff (62);
            t.advance (0.05);
        }
        t.noteOn (60);
        ASSERT_EQ (t.view().bow.state.shortNote, c.shortRepeat);
        t.advance (0.05);
        t.noteOff (60, c.releaseVelocity);

        EXPECT_EQ (t.view().bow.state.keepOnString, c.keepBow) << c.releaseVelocity;
        EXPECT_FALSE (t.view().vibrato.stroke.active);
        EXPECT_DOUBLE_EQ (t.view().vibrato.stroke.releaseTime, t.view().time);
        EXPECT_TRUE (t.view().strings.voices[0].ringing);
        EXPECT_DOUBLE_EQ (t.view().notes.state.lastNoteDuration, 0.05);
    }
}

TEST (NoteMessages, ReleasingTheSoundingNoteFallsBackToTheNewestHeldOne)
{
    NoteEngine t;
    // The bow is lifted before each note on, so each starts a new stroke
    // instead of continuing the previous one legato.
    t.noteOn (60); // G
    t.advance (0.5);
    t.setUp().bow.state.forceTarget = 0.0f;
    t.noteOn (64); // a new stroke on G: 60 stops sounding
    t.advance (0.5);
    t.setUp().bow.state.forceTarget = 0.0f;
    t.noteOn (67); // a new stroke on D
    ASSERT_EQ (t.view().notes.state.currentString, 1);
    ASSERT_FALSE (t.held (60)->sounding);
    ASSERT_FALSE (t.held (64)->sounding);

    // Markers that a new attack would reset.
    t.setUp().bow.state.attackBoost = 0.123f;
    t.setUp().strings.voices[0].regularity = 0.9f;
    const double strokeStart = t.view().bow.state.startTime;
    const uint32_t generator = t.view().noteRandom;

    t.advance (0.5);
    t.noteOff (67);

    EXPECT_TRUE (t.held (64)->sounding);
    EXPECT_FALSE (t.held (60)->sounding);
    EXPECT_EQ (t.view().notes.state.currentString, 0);
    EXPECT_EQ (t.view().notes.state.currentNote, 64);
    EXPECT_FLOAT_EQ (t.view().strings.voices[0].targetLogFrequency, std::log (t.frequencyOf (64)));
    EXPECT_TRUE (t.view().vibrato.stroke.active);
    EXPECT_EQ (t.view().bow.state.attackBoost, 0.123f);
    EXPECT_EQ (t.view().strings.voices[0].regularity, 0.9f);
    EXPECT_EQ (t.view().bow.state.startTime, strokeStart);
    EXPECT_EQ (tovalin::testing::drawsBetween (generator, t.view().noteRandom), 5); // one plan, one stroke
}

TEST (NoteMessages, ReleasingANoteThatDoesNotSoundChangesNoVoice)
{
    NoteEngine t;
    t.noteOn (60);
    t.advance (0.5);
    t.noteOn (67);
    const uint32_t generator = t.view().noteRandom;

    t.noteOff (60); // held but not sounding
    EXPECT_EQ (t.view().notes.ring.count, 1);
    EXPECT_TRUE (t.held (67)->sounding);
    EXPECT_FALSE (t.view().strings.voices[0].ringing);
    EXPECT_TRUE (t.view().vibrato.stroke.active);
    EXPECT_EQ (t.view().noteRandom, generator);
}

//==============================================================================
// Controllers, pressure and bends

TEST (ControllerMessages, WholeInstrumentControllers)
{
    struct Case
    {
        int number;
        int value;
        float Controllers::*field;
        float expected;
    };

    const Case cases[] = {
        { 1, 127, &Controllers::modWheel, 1.0f },
        { 2, 64, &Controllers::breath, 64.0f / 127.0f },
        { 11, 0, &Controllers::expression, 0.0f },
    };

    for (const auto& c : cases)
    {
        NoteEngine t;
        t.controller (c.number, c.value, 7);
        EXPECT_FLOAT_EQ (t.view().controllers.*c.field, c.expected) << c.number;
        EXPECT_EQ (t.live->wheelValues[0].load(), c.number == 1 ? 1.0f : 0.0f) << c.number;
    }

    for (auto [value, down] : { std::pair { 63, false }, std::pair { 64, true }, std::pair { 0, false } })
    {
        NoteEngine t;
        t.controller (64, 127);
        t.controller (64, value);
        EXPECT_EQ (t.view().controllers.sustain, down) << value;
    }
}

TEST (ControllerMessages, SustainPedalKeepsTheBowOnlyWhileItIsDown)
{
    NoteEngine t;
    t.noteOn (69);
    const float playing = t.view().bow.state.forceTarget;
    ASSERT_GT (playing, 0.0f);

    t.controller (64, 127);
    t.noteOff (69);
    EXPECT_EQ (t.view().bow.state.forceTarget, playing); // released under the pedal: the bow plays on

    // With no key down nothing else looks at the bow again, so lifting the
    // pedal itself must let the bow go.
    t.controller (64, 0);
    EXPECT_EQ (t.view().bow.state.forceTarget, 0.0f);

    // Pressing the pedal with nothing sounding starts nothing.
    t.controller (64, 127);
    EXPECT_EQ (t.view().bow.state.forceTarget, 0.0f);
}

TEST (ControllerMessages, TimbreOnlyFromMemberChannels)
{
    struct Case
    {
        bool standard;
        int noteChannel;
        int controllerChannel;
        bool applied;
    };

    const Case cases[] = {
        { false, 3, 3, true },
        { false, 3, 4, false }, // another note's channel
        { false, 1, 1, false }, // the global channel carries no timbre
        { true, 3, 3, false },  // Standard mode: everything is channel 1
    };

    for (const auto& c : cases)
    {
        NoteEngine t;
        t.standardMode = c.standard;
        t.noteOn (60, 100, c.noteChannel);
        t.controller (74, 127, c.controllerChannel);

        const HeldNote& e = t.view().notes.ring.notes[0];
        EXPECT_EQ (e.hasTimbre, c.applied) << c.noteChannel << " " << c.controllerChannel;
        EXPECT_EQ (e.timbre, c.applied ? 1.0f : 0.5f);
    }
}

TEST (ControllerMessages, ChannelPressureGlobalAndPerNote)
{
    NoteEngine t;
    t.noteOn (60, 100, 3);
    t.noteOn (72, 100, 4);

    t.channelPressure (127, 3);
    EXPECT_EQ (t.held (60, 3)->pressure, 1.0f);
    EXPECT_TRUE (t.held (60, 3)->hasPressure);
    EXPECT_FALSE (t.held (72, 4)->hasPressure);
    EXPECT_EQ (t.view().controllers.pressure, 0.0f);

    t.channelPressure (64, 1);
    EXPECT_FLOAT_EQ (t.view().controllers.pressure, 64.0f / 127.0f);
    EXPECT_EQ (t.held (60, 3)->pressure, 1.0f);
}

TEST (ControllerMessages, PitchBendDecoding)
{
    struct Case
    {
        int lsb, msb;
        float expected;
    };

    const Case cases[] = {
        { 0x00, 0x40, 0.0f },
        { 0x7F, 0x7F, 8191.0f / 8192.0f },
        { 0x00, 0x00, -1.0f },
        { 0x01, 0x40, 1.0f / 8192.0f }, // the first data byte is the low part
        { 0x00, 0x60, 0.5f },
    };

    for (const auto& c : cases)
    {
        NoteEngine t;
        t.pitchBend (c.lsb, c.msb);
        EXPECT_EQ (t.view().controllers.pitchBend, c.expected) << c.lsb << " " << c.msb;
        EXPECT_EQ (t.live->wheelValues[1].load(), c.expected);
    }
}

TEST (ControllerMessages, MemberChannelBendsOnlyItsNote)
{
    NoteEngine t;
    t.noteOn (60, 100, 3);
    t.noteOn (72, 100, 4);

    t.pitchBend (0x00, 0x60, 3);
    t.pitchBend (0x00, 0x40, 4); // the centre: no movement, so the vibrato stays

    EXPECT_EQ (t.held (60, 3)->noteBend, 0.5f);
    EXPECT_TRUE (t.held (60, 3)->noVibrato);
    EXPECT_EQ (t.held (72, 4)->noteBend, 0.0f);
    EXPECT_FALSE (t.held (72, 4)->noVibrato);
    EXPECT_EQ (t.view().controllers.pitchBend, 0.0f);
    EXPECT_EQ (t.live->wheelValues[1].load(), 0.0f);

    t.pitchBend (0x00, 0x60, 1);
    EXPECT_EQ (t.view().controllers.pitchBend, 0.5f);
    EXPECT_EQ (t.live->wheelValues[1].load(), 0.5f);
    EXPECT_EQ (t.held (72, 4)->noteBend, 0.0f);

    // In Standard mode the same bend on channel 3 is global.
    NoteEngine s;
    s.standardMode = true;
    s.noteOn (60, 100, 3);
    s.pitchBend (0x00, 0x60, 3);
    EXPECT_EQ (s.view().controllers.pitchBend, 0.5f);
    EXPECT_EQ (s.view().notes.ring.notes[0].noteBend, 0.0f);
    EXPECT_FALSE (s.view().notes.ring.notes[0].noVibrato);
}

//==============================================================================
// Malformed messages

TEST (MalformedMessages, AreIgnoredEntirely)
{
    // The live state sits between guard words, so that a write past its
    // arrays shows up as well as a change inside it.
    struct Guarded
    {
        uint64_t before[8];
        LiveState live;
        uint64_t after[8];
    };

    const std::vector<std::vector<uint8_t>> messages = {
        { 0x90, 200, 100 },      // note number beyond 127
        { 0x80, 200, 0 },
        { 0x90, 60, 0x80 },      // velocity byte with the status bit
        { 0x90, 0xFF, 0xFF },
        { 0x90, 60 },            // note on one byte short
        { 0x80, 60 },
        { 0xB0, 123 },           // controller without value
        { 0xB0, 0xFB, 0 },       // controller number 123 + 128
        { 0xE0, 0x00 },          // bend without its high part
        { 0xE0, 0x00, 0x80 },
        { 0xD0 },                // pressure without value
        { 0xD0, 0x90 },
        { 0x3C, 0x40, 0x7F },    // no status byte
        { 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7 },
    };

    auto guarded = std::make_unique<Guarded>();
    std::memset (guarded->before, 0xA5, sizeof (guarded->before));
    std::memset (guarded->after, 0x5A, sizeof (guarded->after));

    NoteEngine t;
    t.noteOn (60);
    t.advance (0.5);
    t.engine->handleMidi (nullptr, 3, false, guarded->live);

    const uint32_t generator = t.view().noteRandom;
    const int count = t.view().notes.ring.count;

    for (const auto& m : messages)
    {
        // Copy into a buffer of exactly the message's size: a read past the
        // end is then a read past the allocation.
        std::unique_ptr<uint8_t[]> bytes (new uint8_t[m.size()]);
        std::copy (m.begin(), m.end(), bytes.get());
        t.engine->handleMidi (bytes.get(), static_cast<int> (m.size()), false, guarded->live);
        t.engine->handleMidi (bytes.get(), 0, false, guarded->live);
    }

    // Full-length messages whose missing byte would have made them valid.
    const uint8_t full[] = { 0x90, 62, 100 };
    t.engine->handleMidi (full, 2, false, guarded->live);

    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (guarded->before[i], 0xA5A5A5A5A5A5A5A5u);
        EXPECT_EQ (guarded->after[i], 0x5A5A5A5A5A5A5A5Au);
    }

    EXPECT_EQ (guarded->live.heldNoteBits[0].load(), 0u);
    EXPECT_EQ (guarded->live.heldNoteBits[1].load(), 0u);
    EXPECT_EQ (guarded->live.noteEventCounter.load(), 0);
    EXPECT_EQ (guarded->live.lastNote.load(), -1);
    EXPECT_EQ (guarded->live.wheelValues[0].load(), 0.0f);
    EXPECT_EQ (guarded->live.wheelValues[1].load(), 0.0f);

    EXPECT_EQ (t.view().notes.ring.count, count);
    EXPECT_TRUE (t.held (60)->sounding);
    EXPECT_EQ (t.view().noteRandom, generator);
    EXPECT_EQ (t.view().controllers.pitchBend, 0.0f);
    EXPECT_EQ (t.view().controllers.pressure, 0.0f);
    EXPECT_EQ (t.view().notes.articulationOverride, -1);
}
