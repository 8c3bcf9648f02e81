/*
 * Tests how the engine plans a note: which string takes it, how near-simultaneous notes form a
 * chord, how velocity, bow direction and attack are set for a stroke, how the stroke's vibrato
 * starts and how many random numbers each event draws. Each case builds a fresh NoteEngine,
 * changes parameters through its constructor callback, moves the clock by hand and writes engine
 * state through setUp() to stage a situation. It then sends MIDI or calls the planning steps
 * directly and reads the result back through view(). Most tests are tables of cases run in a loop,
 * with a label streamed into each expectation so that a failure names its row.
 */
#include "NoteEngineFixture.h"

using namespace tovalin;
using tovalin::testing::drawsBetween;
using tovalin::testing::NoteEngine;

namespace
{
// Marks rows where no string plays the note; the engine's currentString then holds the same -1.
constexpr int none = -1;
// String indices as used by stringIndex, strings.voices and strings.openFrequency, from the lowest
// string to the highest.
constexpr int G = 0, D = 1, A = 2, E = 3;
} // namespace

//==============================================================================
// Which string plays a note

TEST (StringChoice, FirstNoteAfterReset)
{
    // One first note on a freshly reset engine; the row sets the string choice, vibrato depth,
    // channel and mode.
    struct Case
    {
        int note;
        int stringChoice; // 0 Auto, 1 Sul G .. 4 Sul E
        float vibrato;
        int channel;
        bool standard;
        int expectedString;
        // 0 for an open string and 100 for a stopped note; it is checked against both the target
        // and the current finger stop, so a first note must jump to its position rather than move
        // there.
        float expectedStop;
    };

    // The table brackets the playable range: 54 and 105 find no string, while 55 and 104 do.
    const Case cases[] = {
        { 50, 0, 0.35f, 1, false, none, 0.0f },
        { 54, 0, 0.35f, 1, false, none, 0.0f },
        { 55, 0, 0.35f, 1, false, G, 0.0f },   // open G has no lower string to move to
        { 60, 0, 0.35f, 1, false, G, 100.0f },
        { 68, 0, 0.35f, 1, false, D, 100.0f }, // the highest string that reaches the note
        { 74, 0, 0.35f, 1, false, A, 100.0f },
        { 75, 0, 0.35f, 1, false, A, 100.0f },
        { 77, 0, 0.35f, 1, false, E, 100.0f },
        { 88, 0, 0.35f, 1, false, E, 100.0f },
        { 104, 0, 0.35f, 1, false, E, 100.0f },
        { 105, 0, 0.35f, 1, false, none, 0.0f },
        { 127, 0, 0.35f, 1, false, none, 0.0f },

        // Open strings are stopped on the next lower string when vibrato matters.
        { 69, 0, 0.35f, 1, false, D, 100.0f },
        { 69, 0, 0.15f, 1, false, D, 100.0f },
        { 69, 0, 0.1f, 1, false, A, 0.0f },
        { 76, 0, 0.1f, 1, false, E, 0.0f },
        { 62, 0, 0.35f, 1, false, G, 100.0f },
        { 69, 0, 0.1f, 2, false, D, 100.0f }, // an MPE note may be vibrated by hand
        { 69, 0, 0.1f, 2, true, A, 0.0f },    // in Standard mode it is channel 1

        // A forced string wins when it reaches the note, else the choice is automatic.
        { 60, 1, 0.35f, 1, false, G, 100.0f },
        { 80, 1, 0.35f, 1, false, E, 100.0f },
        { 62, 2, 0.35f, 1, false, D, 0.0f },   // forced open string stays open
        { 70, 2, 0.35f, 1, false, D, 100.0f },
        { 88, 3, 0.35f, 1, false, A, 100.0f },
        { 70, 4, 0.35f, 1, false, A, 100.0f },
        { 100, 4, 0.35f, 1, false, E, 100.0f },
    };

    // A new engine per row, so no earlier note can leave a current string behind that steers the
    // choice.
    for (const auto& c : cases)
    {
        // The callback edits a copy of the engine's present parameters, which are then applied
        // whole, so fields the row does not touch keep their prepared values.
        NoteEngine t ([&] (ParameterSnapshot& p)
                      {
                          p.stringChoice = c.stringChoice;
                          p.vibratoDepth = c.vibrato;
                      });
        // Must be set before the note on, because send() passes the mode along with every message.
        t.standardMode = c.standard;
        t.noteOn (c.note, 100, c.channel);

        // Built once per row and streamed after each expectation, so a failure reports every input
        // of its row.
        const auto label = ::testing::Message() << "note " << c.note << " choice " << c.stringChoice << " vibrato " << c.vibrato
                                                << " channel " << c.channel;

        // An unplayable note leaves no ring entry and no current string, yet it still counts in
        // the live state.
        if (c.expectedString == none)
        {
            EXPECT_EQ (t.view().notes.ring.count, 0) << label;
            EXPECT_EQ (t.view().notes.state.currentString, -1) << label;
            continue;
        }

        ASSERT_EQ (t.view().notes.ring.count, 1) << label;
        // The voice is read at the string the entry names, so the pitch checks below look at the
        // voice that was actually planned.
        const int s = t.view().notes.ring.notes[0].stringIndex;
        EXPECT_EQ (s, c.expectedString) << label;
        EXPECT_EQ (t.view().notes.state.currentString, c.expectedString) << label;
        EXPECT_EQ (t.view().strings.voices[s].targetFingerStop, c.expectedStop) << label;
        EXPECT_EQ (t.view().strings.voices[s].fingerStop, c.expectedStop) << label;

        // Open notes use the tuned open string; stopped notes the tempered pitch.
        const float expected = c.expectedStop == 0.0f ? t.view().strings.openFrequency[s] : t.frequencyOf (c.note);
        // Target and current log frequency are both expected at the note's pitch, so a first note
        // starts in tune with no glide.
        EXPECT_FLOAT_EQ (t.view().strings.voices[s].targetLogFrequency, std::log (expected)) << label;
        EXPECT_FLOAT_EQ (t.view().strings.voices[s].logFrequency, std::log (expected)) << label;
    }
}

// A second note after a first one on G; the row decides whether it arrives as a new stroke or as a
// legato continuation.
TEST (StringChoice, FollowsTheCurrentString)
{
    struct Case
    {
        int first; // goes to G
        int second;
        float bowForceTarget; // above 0 with a sounding note: legato
        float glide;
        int expectedString;
    };

    // Each row changes one input from its neighbour: the interval, the bow force (which makes it
    // legato) or the glide time.
    const Case cases[] = {
        { 60, 64, 0.0f, 60.0f, G }, // a small step low on the string stays there
        { 61, 65, 0.0f, 60.0f, D }, // ten semitones above the open string: move over
        { 60, 65, 0.0f, 60.0f, D }, // a leap of more than four semitones
        { 60, 70, 0.5f, 60.0f, G }, // a glide stays on its string as far as it reaches
        { 60, 75, 0.5f, 60.0f, A }, // beyond G's range
        { 60, 70, 0.5f, 0.0f, A },  // legato without glide chooses like a new note
    };

    for (const auto& c : cases)
    {
        // Glide time is in milliseconds; 0 turns the glide off.
        NoteEngine t ([&] (ParameterSnapshot& p) { p.glideMs = c.glide; });
        t.noteOn (c.first);
        ASSERT_EQ (t.view().notes.state.currentString, G);
        // Half a second puts the second note far outside the chord window, so it is judged against
        // the current string alone.
        t.advance (0.5);
        // Written after the clock moves and just before the note on, so the note handling sees
        // exactly this force target.
        t.setUp().bow.state.forceTarget = c.bowForceTarget;
        t.noteOn (c.second);

        EXPECT_EQ (t.held (c.second)->stringIndex, c.expectedString) << c.first << " " << c.second << " " << c.bowForceTarget << " " << c.glide;
    }
}

// Natural harmonics are only looked for under articulation 2; with articulation 0 or 1 note 107 is
// simply out of range.
TEST (StringChoice, NaturalHarmonics)
{
    struct Case
    {
        int articulation;
        int note;
        int expectedString;
        int expectedHarmonic;
    };

    // Harmonic n sounds n times the tuned open-string frequency; the cent figures in the comments
    // give the distance from the tempered note.
    const Case cases[] = {
        { 2, 88, E, 2 },  // the octave of E, found before A's twelfth (1.955 cents off)
        { 2, 81, A, 2 },
        { 2, 93, A, 4 },
        { 2, 90, D, 5 },  // 15.7 cents off: still within 20
        { 2, 107, E, 6 }, // above every string's range, yet a natural harmonic of E
        { 2, 60, G, 0 },  // no harmonic within 20 cents: a stopped note
        { 2, 105, none, 0 },
        { 2, 50, none, 0 },
        { 0, 107, none, 0 },
        { 1, 107, none, 0 },
        { 0, 88, E, 0 },
    };

    for (const auto& c : cases)
    {
        NoteEngine t ([&] (ParameterSnapshot& p) { p.articulation = c.articulation; });
        // Default velocity 100 on channel 1.
        t.noteOn (c.note);
        const auto label = ::testing::Message() << "articulation " << c.articulation << " note " << c.note;

        // Rows with no playable string or harmonic leave the ring empty.
        if (c.expectedString == none)
        {
            EXPECT_EQ (t.view().notes.ring.count, 0) << label;
            continue;
        }

        ASSERT_EQ (t.view().notes.ring.count, 1) << label;
        const HeldNote& e = t.view().notes.ring.notes[0];
        const StringVoice& v = t.view().strings.voices[c.expectedString];
        EXPECT_EQ (e.stringIndex, c.expectedString) << label;
        EXPECT_EQ (e.harmonic, c.expectedHarmonic) << label;
        // The harmonic number must agree on the held entry and on the voice that plays it.
        EXPECT_EQ (v.harmonic, c.expectedHarmonic) << label;

        // A harmonic is tuned to a multiple of the open string, not to the tempered pitch, uses
        // the finger stop 1.2 and has no onset offset.
        if (c.expectedHarmonic > 0)
        {
            const float f = static_cast<float> (c.expectedHarmonic) * t.view().strings.openFrequency[c.expectedString];
            EXPECT_FLOAT_EQ (v.targetLogFrequency, std::log (f)) << label;
            EXPECT_EQ (v.targetFingerStop, 1.2f) << label;
            EXPECT_EQ (v.onsetCents, 0.0f) << label;
        }
        else
        {
            // With no harmonic found the note is stopped like any other: tempered pitch at stop
            // 100.
            EXPECT_FLOAT_EQ (v.targetLogFrequency, std::log (t.frequencyOf (c.note))) << label;
            EXPECT_EQ (v.targetFingerStop, 100.0f) << label;
        }
    }
}

//==============================================================================
// Chords

TEST (Chords, TwoNotesShareTheBow)
{
    // 60 and then 67 ten milliseconds later fall in one chord window, so both keep sounding under
    // one bow.
    NoteEngine t;
    t.noteOn (60);
    t.advance (0.01);
    t.noteOn (67);

    const HeldNote* low = t.held (60);
    const HeldNote* high = t.held (67);
    EXPECT_EQ (low->stringIndex, G);
    EXPECT_EQ (high->stringIndex, D);
    EXPECT_TRUE (low->sounding);
    EXPECT_TRUE (high->sounding);
    // Two notes are placed at once; no later re-ranking is waiting.
    EXPECT_FALSE (t.view().notes.state.reorderPending);
    EXPECT_EQ (t.view().notes.state.currentString, D);
    // The newer note becomes the current one, and its string the current string.
    EXPECT_EQ (t.view().notes.state.currentNote, 67);
    EXPECT_FLOAT_EQ (t.view().strings.voices[D].targetLogFrequency, std::log (t.frequencyOf (67)));
    EXPECT_FLOAT_EQ (t.view().strings.voices[G].targetLogFrequency, std::log (t.frequencyOf (60)));
}

TEST (Chords, StringsAreSpreadFromTheTop)
{
    // 72 alone goes to A; 74 then finds A taken and goes to D. Spreading the
    // chord from the top puts the higher note back on A and 72 on D.
    NoteEngine t;
    t.noteOn (72);
    t.advance (0.01);
    t.noteOn (74);

    EXPECT_EQ (t.held (74)->stringIndex, A);
    EXPECT_EQ (t.held (72)->stringIndex, D);
    EXPECT_FLOAT_EQ (t.view().strings.voices[A].targetLogFrequency, std::log (t.frequencyOf (74)));
    EXPECT_FLOAT_EQ (t.view().strings.voices[D].targetLogFrequency, std::log (t.frequencyOf (72)));
    EXPECT_EQ (t.view().notes.state.currentString, A);
}

TEST (Chords, ANoteWithNoFreeStringSharesOne)
{
    NoteEngine t;
    // 95 is only reachable on E, so it takes E first.
    t.noteOn (95);
    t.advance (0.01);
    t.noteOn (90); // only E reaches it, and E is taken

    ASSERT_NE (t.held (90), nullptr);
    EXPECT_EQ (t.held (90)->stringIndex, E);
    // Sharing a string still gives the later note a sounding entry rather than dropping it.
    EXPECT_TRUE (t.held (90)->sounding);
}

TEST (Chords, PluckedNoteAvoidsTheStringOfTheBowedChordNote)
{
    // A plucked note is not spread over the strings, so the exclusion of the
    // strings just taken decides alone: 63 would go to D, which 65 holds.
    NoteEngine t;
    t.noteOn (65);
    ASSERT_EQ (t.held (65)->stringIndex, D);
    t.advance (0.01);
    // Key 25 sets the articulation override to 1, so 63 is plucked while 65 keeps the bow.
    t.noteOn (25);
    t.noteOn (63);

    EXPECT_EQ (t.held (63)->stringIndex, G);
    // A plucked note is held but never marked sounding, as in the pizzicato test below.
    EXPECT_FALSE (t.held (63)->sounding);
    EXPECT_TRUE (t.held (65)->sounding);
    // Plucking leaves the current string with the bowed chord note.
    EXPECT_EQ (t.view().notes.state.currentString, D);
}

TEST (Chords, ThirdNoteWaitsForTheReRanking)
{
    NoteEngine t;
    t.noteOn (60);
    t.advance (0.01);
    t.noteOn (67);
    t.advance (0.01);
    // The third note, 20 ms after the first, still falls in the chord window.
    t.noteOn (72);

    EXPECT_TRUE (t.held (60)->sounding);
    EXPECT_TRUE (t.held (67)->sounding);
    // More than two notes cannot sound at once, so the newest waits until the chord is re-ranked.
    EXPECT_FALSE (t.held (72)->sounding);
    EXPECT_TRUE (t.view().notes.state.reorderPending);
    // Expected at 0.11 s, written as the third note's time 0.02 plus 0.09.
    EXPECT_NEAR (t.view().notes.state.reorderTime, 0.02 + 0.09, 1e-12);
    // Strings are already assigned from the top while the re-ranking waits.
    EXPECT_EQ (t.held (72)->stringIndex, A);
    EXPECT_EQ (t.held (67)->stringIndex, D);
    EXPECT_EQ (t.held (60)->stringIndex, G);
}

TEST (Chords, WindowIsMeasuredFromTheFirstNoteOfTheGroup)
{
    NoteEngine t;
    t.noteOn (60);
    t.advance (0.02);
    t.noteOn (67);
    t.advance (0.02); // 20 ms after the previous note, 40 ms after the first
    // 40 ms after 60 the window has closed, so 72 starts a new stroke even though 67 came only 20
    // ms earlier.
    t.noteOn (72);

    EXPECT_TRUE (t.held (72)->sounding);
    EXPECT_FALSE (t.held (60)->sounding); // a new stroke, not a chord
    EXPECT_FALSE (t.held (67)->sounding);
    EXPECT_FALSE (t.view().notes.state.reorderPending);
    // The new stroke opens a new group, so the window is measured from 0.04 from now on.
    EXPECT_DOUBLE_EQ (t.view().notes.chordStartTime, 0.04);
}

// Under articulation 2, 88 joins a chord as a harmonic on E, whether the first note is itself a
// harmonic (81) or a stopped note (60).
TEST (Chords, HarmonicJoiningAChordIsTunedToTheHarmonic)
{
    struct Case
    {
        int first;
        int firstString;
        int firstHarmonic;
    };

    const Case cases[] = {
        { 81, A, 2 }, // both notes harmonics
        { 60, G, 0 }, // a stopped note with a harmonic
    };

    for (const auto& c : cases)
    {
        NoteEngine t ([] (ParameterSnapshot& p) { p.articulation = 2; });
        t.noteOn (c.first);
        t.advance (0.01);
        t.noteOn (88);

        const HeldNote* harmonic = t.held (88);
        ASSERT_NE (harmonic, nullptr);
        EXPECT_EQ (harmonic->stringIndex, E);
        EXPECT_TRUE (harmonic->sounding);

        const StringVoice& v = t.view().strings.voices[E];
        EXPECT_EQ (v.harmonic, 2) << c.first;
        // The harmonic's pitch is twice the tuned open E, not the tempered note 88.
        EXPECT_FLOAT_EQ (v.targetLogFrequency, std::log (2.0f * t.view().strings.openFrequency[E])) << c.first;
        EXPECT_EQ (v.targetFingerStop, 1.2f) << c.first;

        // The first note keeps its string and pitch.
        EXPECT_EQ (t.held (c.first)->stringIndex, c.firstString);
        // The first voice keeps its own harmonic number, so joining the chord did not re-plan it.
        EXPECT_EQ (t.view().strings.voices[c.firstString].harmonic, c.firstHarmonic);
    }
}

//==============================================================================
// Velocity, strokes and randomness

TEST (NoteStart, VelocityCurve)
{
    // How velocity is shaped by the curve parameter before it is stored on the note.
    struct Case
    {
        float curve;
        int velocity;
        float expected;
    };

    // Velocity 64 alone is 64/127 ≈ 0.50394; curve 1 takes its square root, 0.709885, and curve -1
    // its square, 0.253953. At the ends 127 stays 1, and velocity 1 under curve -1 becomes
    // 1/16129.
    const Case cases[] = {
        { 0.0f, 64, 64.0f / 127.0f },
        { 1.0f, 64, 0.709885f }, // the square root
        { -1.0f, 64, 0.253953f }, // the square
        { 1.0f, 127, 1.0f },
        { -1.0f, 1, 1.0f / (127.0f * 127.0f) },
    };

    for (const auto& c : cases)
    {
        NoteEngine t ([&] (ParameterSnapshot& p) { p.velocityCurve = c.curve; });
        t.noteOn (60, c.velocity);
        EXPECT_NEAR (t.view().notes.ring.notes[0].velocity, c.expected, 1.0e-5f) << c.curve << " " << c.velocity;
        // A new stroke takes the note's shaped velocity unchanged.
        EXPECT_EQ (t.view().bow.state.strokeVelocity, t.view().notes.ring.notes[0].velocity);
    }
}

TEST (NoteStart, PizzicatoPlucksWithoutABowStroke)
{
    // Articulation 1 plucks every note.
    NoteEngine t ([] (ParameterSnapshot& p) { p.articulation = 1; });
    t.advance (0.2);
    t.noteOn (60, 127);

    const HeldNote* e = t.held (60);
    ASSERT_NE (e, nullptr);
    EXPECT_FALSE (e->sounding);
    // Velocity 127 gives a pluck amplitude of 4, with the pluck clock started from 0.
    EXPECT_FLOAT_EQ (t.view().strings.voices[G].pluckAmplitude, 4.0f);
    EXPECT_EQ (t.view().strings.voices[G].pluckTime, 0.0f);
    EXPECT_FLOAT_EQ (t.view().strings.voices[G].targetLogFrequency, std::log (t.frequencyOf (60)));
    // A plucked note claims no current string and starts no vibrato stroke, yet the note-on time
    // is still recorded.
    EXPECT_EQ (t.view().notes.state.currentString, -1);
    EXPECT_DOUBLE_EQ (t.view().notes.state.lastNoteOnTime, 0.2);
    EXPECT_FALSE (t.view().vibrato.stroke.active);
}

// A second note on G while the bow still presses counts as legato: the stroke goes on and the
// voice glides.
TEST (NoteStart, LegatoContinuesTheStroke)
{
    struct Case
    {
        float glide;
        float stringLevel; // activity of G when the second note arrives
        float expectedGlideRate;
    };

    // A 60 ms glide gives a rate of 1000/60 per second; with glide 0 the rate is still nonzero;
    // with a silent string the rate is 0 and the pitch jumps.
    const Case cases[] = {
        { 60.0f, 0.01f, 1000.0f / 60.0f },
        { 0.0f, 0.01f, 166.66667f },
        { 60.0f, 0.0f, 0.0f }, // a silent string jumps to the note
    };

    for (const auto& c : cases)
    {
        NoteEngine t ([&] (ParameterSnapshot& p) { p.glideMs = c.glide; });
        t.noteOn (60, 127);
        t.advance (0.5);
        auto set = t.setUp();
        set.bow.state.forceTarget = 0.5f;
        // The bridge wave level of G stands for how much the string still sounds when the note
        // arrives.
        set.strings.waveguides.bridgeWave[G] = c.stringLevel;
        // A learned intonation and an attack marker that a new stroke would reset; legato must
        // keep both.
        set.strings.voices[G].intonationCents = 7.0f;
        set.bow.state.attackBoost = 0.123f;
        t.noteOn (62, 64);

        const auto label = ::testing::Message() << "glide " << c.glide << " level " << c.stringLevel;
        const StringVoice& v = t.view().strings.voices[G];
        ASSERT_EQ (t.held (62)->stringIndex, G) << label;
        EXPECT_TRUE (t.held (62)->sounding);
        EXPECT_FALSE (t.held (60)->sounding);
        EXPECT_TRUE (t.view().bow.state.legatoStroke);
        // Legato moves the stroke velocity only 30 % of the way toward the new note's velocity:
        // with 64/127 ≈ 0.504 that is about 0.851.
        EXPECT_FLOAT_EQ (t.view().bow.state.strokeVelocity, 1.0f + 0.3f * (64.0f / 127.0f - 1.0f)) << label;
        EXPECT_EQ (t.view().bow.state.attackBoost, 0.123f) << label; // no new attack
        EXPECT_EQ (v.intonationCents, 7.0f) << label;        // the learned intonation stays
        EXPECT_FLOAT_EQ (v.glideRate, c.expectedGlideRate) << label;
        EXPECT_FLOAT_EQ (v.targetLogFrequency, std::log (t.frequencyOf (62))) << label;

        // With a glide the voice still sits at the old pitch, and without one it is already at the
        // new pitch.
        const float from = c.expectedGlideRate > 0.0f ? t.frequencyOf (60) : t.frequencyOf (62);
        EXPECT_FLOAT_EQ (v.logFrequency, std::log (from)) << label;
    }
}

// A new stroke (no legato) picks its bow direction from the staged direction, travel, force and
// damping.
TEST (NoteStart, NewStrokeChoosesTheBowDirection)
{
    struct Case
    {
        float direction, travel, force, damping;
        int current;
        float expectedDirection, expectedNext, expectedTravel;
        bool changing;
    };

    // Where a new stroke starts mid-bow, travel is set to 0.5 whatever it was.
    const Case cases[] = {
        { -1.0f, 0.0f, 0.0f, 0.0f, -1, 1.0f, 1.0f, 0.0f, false },  // whole bow used: change
        { -1.0f, 0.9f, 0.0f, 0.0f, -1, 1.0f, 1.0f, 0.5f, false },  // first stroke starts mid-bow
        { -1.0f, 0.9f, 0.0f, 0.0f, G, -1.0f, 1.0f, 0.9f, false },  // little bow used: same direction
        { 1.0f, 0.1f, 0.5f, 0.0f, G, 1.0f, 1.0f, 0.1f, true },     // sounding bow keeps its way smoothly
        { 1.0f, 0.6f, 0.5f, 0.0f, G, 1.0f, -1.0f, 0.6f, true },    // sounding bow changes smoothly
        { 1.0f, 0.1f, 0.0f, 0.6f, G, -1.0f, 1.0f, 0.5f, false },   // after a damped stop: mid-bow, change
    };

    for (const auto& c : cases)
    {
        NoteEngine t;
        auto set = t.setUp();
        set.bow.state.direction = c.direction;
        set.bow.state.travel = c.travel;
        set.bow.state.force = c.force;
        set.bow.state.damping = c.damping;
        // -1 means no string played before, which makes this the first stroke.
        set.notes.state.currentString = c.current;
        t.noteOn (60);

        const auto label = ::testing::Message() << c.direction << " " << c.travel << " " << c.force << " " << c.damping;
        EXPECT_EQ (t.view().bow.state.direction, c.expectedDirection) << label;
        EXPECT_EQ (t.view().bow.state.nextDirection, c.expectedNext) << label;
        EXPECT_EQ (t.view().bow.state.travel, c.expectedTravel) << label;
        EXPECT_EQ (t.view().bow.state.changing, c.changing) << label;
        // Every case leaves the change phase at 1, clears the damping and marks the stroke as not
        // legato.
        EXPECT_EQ (t.view().bow.state.changePhase, 1.0f);
        EXPECT_EQ (t.view().bow.state.damping, 0.0f);
        EXPECT_FALSE (t.view().bow.state.legatoStroke);
    }
}

TEST (NoteStart, AttackDependsOnWhatTheStringStillSounds)
{
    struct Case
    {
        float stringLevel;
        float expectedBoost;
        float expectedHighBoost;
    };

    // Velocity 1, grit curves B = 1 and C = 0.2: attack 0.2, high boost sqrt(1.25).
    const Case cases[] = {
        { 0.0f, 0.2f, 1.118034f },
        { 0.3f, 0.2f * 0.55f, 1.118034f * 0.95f }, // half as loud as the new note
        { 5.0f, 0.2f * 0.1f, 1.118034f * 0.9f },   // louder than the new note
    };

    for (const auto& c : cases)
    {
        NoteEngine t;
        auto set = t.setUp();
        set.strings.waveguides.bridgeWave[G] = c.stringLevel;
        // Markers the new attack must overwrite: the envelope goes to 1, the attack window to 1
        // and the stroke time to 0.
        set.output.state.attackEnvelope = 0.25f;
        set.strings.voices[G].attackWindow = 0.0f;
        set.strings.voices[G].strokeTime = 3.0f;
        // One second on the clock, so the stroke start time is expected at exactly 1.0.
        t.advance (1.0);
        t.noteOn (60, 127);

        EXPECT_FLOAT_EQ (t.view().bow.state.attackBoost, c.expectedBoost) << c.stringLevel;
        EXPECT_FLOAT_EQ (t.view().excitation.state.highBoost, c.expectedHighBoost) << c.stringLevel;
        EXPECT_EQ (t.view().excitation.state.noiseBoost, t.view().excitation.state.highBoost);
        // The boost ramp starts from 0 for a new attack.
        EXPECT_EQ (t.view().excitation.boostRamp, 0.0f);
        EXPECT_EQ (t.view().output.state.attackEnvelope, 1.0f);
        EXPECT_EQ (t.view().bow.state.startTime, 1.0);
        EXPECT_EQ (t.view().strings.voices[G].attackWindow, 1.0f);
        EXPECT_EQ (t.view().strings.voices[G].strokeTime, 0.0f);
    }
}

// A note counts as short when held less than 0.115 s and the next one follows within about 0.12 s
// of its note on.
TEST (NoteStart, QuicklyRepeatedShortNotes)
{
    struct Case
    {
        double held;
        double gap; // from the first note on to the second
        bool expectedShort;
    };

    const Case cases[] = {
        { 0.08, 0.12, true },
        { 0.08, 0.14, false },  // not quick enough
        { 0.115, 0.12, false }, // not short enough
    };

    for (const auto& c : cases)
    {
        NoteEngine t;
        t.advance (1.0);
        t.noteOn (60, 127);
        t.advance (c.held);
        t.noteOff (60);
        // The gap is measured from the first note on, so only the remainder after the note off is
        // added.
        t.advance (c.gap - c.held);
        t.noteOn (62, 127);

        const auto label = ::testing::Message() << c.held << " " << c.gap;
        EXPECT_EQ (t.view().bow.state.shortNote, c.expectedShort) << label;
        // A short repeat cuts the attack to 30 %, the high boost to 60 %, and damps the bow at
        // 0.6.
        EXPECT_FLOAT_EQ (t.view().bow.state.attackBoost, 0.2f * (c.expectedShort ? 0.3f : 1.0f)) << label;
        EXPECT_FLOAT_EQ (t.view().excitation.state.highBoost, 1.118034f * (c.expectedShort ? 0.6f : 1.0f)) << label;
        EXPECT_EQ (t.view().bow.state.damping, c.expectedShort ? 0.6f : 0.0f) << label;
    }
}

TEST (NoteStart, VibratoOfAStroke)
{
    // The engine's internal rate at 48 kHz.
    const double rate = 96000.0;
    // The one-pole coefficient for time constant tau at that rate; attack poles are compared with
    // it.
    const auto pole = [rate] (double tau) { return static_cast<float> (1.0 - std::exp (-1.0 / (tau * rate))); };

    // Without a delay the vibrato starts at once with the shortest attack.
    {
        NoteEngine t ([] (ParameterSnapshot& p) { p.vibratoDelay = 0.0f; });
        // Nonzero envelopes that a fresh start must clear to 0.
        t.setUp().vibrato.stroke.envelope[0] = t.setUp().vibrato.stroke.envelope[1] = 0.02f;
        t.startVibratoStroke (false);
        EXPECT_EQ (t.view().vibrato.stroke.attackPole, pole (0.02f));
        EXPECT_EQ (t.view().vibrato.stroke.start, 0.0f);
        // 0.068 is 3.4 times the shortest attack time of 0.02 s; the same factor returns below.
        EXPECT_FLOAT_EQ (t.view().vibrato.stroke.swellStart, 0.068f);
        EXPECT_EQ (t.view().vibrato.stroke.envelope[0], 0.0f);
        EXPECT_EQ (t.view().vibrato.stroke.envelope[1], 0.0f);
        EXPECT_TRUE (t.view().vibrato.stroke.active);
        EXPECT_GE (t.view().vibrato.stroke.level, 0.7f);
        EXPECT_LT (t.view().vibrato.stroke.level, 1.3f);
        EXPECT_GE (t.view().vibrato.stroke.rateFactor, 0.95f);
        EXPECT_LT (t.view().vibrato.stroke.rateFactor, 1.05f);
    }

    // A vibrato still going carries on, more slowly, from a third of its depth.
    for (int way = 0; way < 3; ++way)
    {
        NoteEngine t ([] (ParameterSnapshot& p) { p.vibratoDelay = 0.0f; });
        t.advance (5.0);
        auto set = t.setUp();
        set.vibrato.stroke.envelope[0] = 0.4f;
        set.vibrato.stroke.envelope[1] = 0.2f;
        set.vibrato.stroke.active = way == 1;
        if (way == 2)
            set.vibrato.stroke.releaseTime = 4.8;
        set.vibrato.strokeTimer = 0.7f;
        t.startVibratoStroke (way == 0);

        EXPECT_EQ (t.view().vibrato.stroke.attackPole, pole (0.12f)) << way;
        EXPECT_EQ (t.view().vibrato.stroke.start, 0.0f);
        EXPECT_FLOAT_EQ (t.view().vibrato.stroke.swellStart, 3.4f * 0.12f);
        // Each envelope is scaled to 0.35 of its value: 0.4 becomes 0.14 and 0.2 becomes 0.07.
        EXPECT_FLOAT_EQ (t.view().vibrato.stroke.envelope[0], 0.14f);
        EXPECT_FLOAT_EQ (t.view().vibrato.stroke.envelope[1], 0.07f);
        // The stroke timer is restarted.
        EXPECT_EQ (t.view().vibrato.strokeTimer, 0.0f);
    }

    // A faded vibrato (or one released long ago) starts over.
    {
        NoteEngine t ([] (ParameterSnapshot& p) { p.vibratoDelay = 0.0f; });
        t.advance (5.0);
        t.setUp().vibrato.stroke.envelope[1] = 0.2f;
        // Released 0.5 s before with the stroke inactive, which is too long ago for it to carry
        // on.
        t.setUp().vibrato.stroke.releaseTime = 4.5;
        t.startVibratoStroke (false);
        EXPECT_EQ (t.view().vibrato.stroke.attackPole, pole (0.02f));
        EXPECT_EQ (t.view().vibrato.stroke.envelope[1], 0.0f);
    }

    // The delay varies by up to a quarter either way and sets the attack time.
    for (int i = 0; i < 50; ++i)
    {
        NoteEngine t ([] (ParameterSnapshot& p) { p.vibratoDelay = 0.35f; });
        // Different seeds, so the three draws and the resulting delay vary across the loop.
        t.setUp().noteRandom = 0x12345u + 7919u * static_cast<uint32_t> (i);
        // A copy of the generator, stepped as the engine will step it, gives the draws it will
        // use.
        uint32_t copy = t.view().noteRandom;
        const float u1 = nextUniform (copy);
        const float u2 = nextUniform (copy);
        const float u3 = nextUniform (copy);
        t.startVibratoStroke (false);

        // The delay comes from the third draw, the depth from the first and the rate from the second.
        const float d = 2.0f * t.view().vibrato.stroke.start;
        EXPECT_FLOAT_EQ (d, 0.35f * (1.0f + 0.25f * (2.0f * u3 - 1.0f))) << i;
        EXPECT_FLOAT_EQ (t.view().vibrato.stroke.level, 1.0f + 0.3f * (2.0f * u1 - 1.0f)) << i;
        EXPECT_FLOAT_EQ (t.view().vibrato.stroke.rateFactor, 1.0f + 0.05f * (2.0f * u2 - 1.0f)) << i;
        // The attack time is the delay divided by 3.4, and the swell begins one full delay after
        // the start.
        EXPECT_NEAR (t.view().vibrato.stroke.attackPole, pole (d / 3.4f), 1.0e-7f) << i;
        EXPECT_FLOAT_EQ (t.view().vibrato.stroke.swellStart, t.view().vibrato.stroke.start + d) << i;
    }
}

// Counts the generator steps that each kind of event takes, so an added or dropped draw shows up
// as a changed count.
TEST (NoteStart, RandomDrawsPerEvent)
{
    struct Case
    {
        const char* what;
        std::function<void (NoteEngine&)> before;
        std::function<void (NoteEngine&)> event;
        int draws;
    };

    // One held note 10 ms earlier, so the next note lands in its chord window.
    const auto held60 = [] (NoteEngine& t)
    {
        t.noteOn (60);
        t.advance (0.01);
    };

    // A plucked note takes 4 draws and an unplayable note 2; key switches and controllers take
    // none.
    const Case cases[] = {
        { "new stroke", [] (NoteEngine&) {}, [] (NoteEngine& t) { t.noteOn (60); }, 7 },
        { "member channel", [] (NoteEngine&) {}, [] (NoteEngine& t) { t.noteOn (60, 100, 3); }, 7 },
        { "pizzicato", [] (NoteEngine& t) { t.noteOn (25); }, [] (NoteEngine& t) { t.noteOn (60); }, 4 },
        { "no string", [] (NoteEngine&) {}, [] (NoteEngine& t) { t.noteOn (50); }, 2 },
        { "key switch", [] (NoteEngine&) {}, [] (NoteEngine& t) { t.noteOn (26); }, 0 },
        { "chord of two", held60, [] (NoteEngine& t) { t.noteOn (67); }, 6 },
        { "legato",
          [] (NoteEngine& t)
          {
              t.noteOn (60);
              t.advance (0.5);
              t.setUp().bow.state.forceTarget = 0.5f;
          },
          [] (NoteEngine& t) { t.noteOn (62); },
          7 },
        { "controller", held60, [] (NoteEngine& t) { t.controller (1, 100); }, 0 },
    };

    for (const auto& c : cases)
    {
        NoteEngine t;
        c.before (t);
        const uint32_t before = t.view().noteRandom;
        c.event (t);
        // drawsBetween gives -1 if the states are more than 32 steps apart, which fails against
        // every count here.
        EXPECT_EQ (drawsBetween (before, t.view().noteRandom), c.draws) << c.what;
    }

    // The first two draws of a note on are its jitters, in this order.
    NoteEngine t;
    // Copied before the note on and stepped in step with the engine, so it reproduces the note's
    // first two draws.
    uint32_t expected = t.view().noteRandom;
    t.noteOn (60);
    EXPECT_EQ (t.view().notes.ring.notes[0].pressureJitter, nextBipolar (expected));
    EXPECT_EQ (t.view().notes.ring.notes[0].contactJitter, nextBipolar (expected));
}

// Planning the same fingered note over and over measures how often an onset offset is drawn and
// which way it goes.
TEST (NoteStart, OnsetOffsetOfFingeredNotes)
{
    // Three in ten fingered notes start 2 to 5 cents off, three quarters of them flat.
    NoteEngine t;
    HeldNote note;
    note.note = 60;
    note.stringIndex = G;

    int offsets = 0, flat = 0;
    const int trials = 4000;

    for (int i = 0; i < trials; ++i)
    {
        // Each plan steps the engine's generator, so every trial draws fresh values on the same
        // engine.
        t.planOnString (note, false);
        const float cents = t.view().strings.voices[G].onsetCents;
        if (cents == 0.0f)
            continue;

        ++offsets;
        flat += cents < 0.0f ? 1 : 0;
        ASSERT_GE (std::fabs (cents), 2.0f);
        ASSERT_LT (std::fabs (cents), 5.0f);
    }

    // Expected near 30 % of the trials within 3 points, and near 75 % flat within 5 points.
    EXPECT_NEAR (offsets / static_cast<double> (trials), 0.3, 0.03);
    EXPECT_NEAR (flat / static_cast<double> (offsets), 0.75, 0.05);

    // Open strings, harmonics, MPE notes and slow glides land exactly.
    struct Case
    {
        const char* what;
        int noteNumber;
        int harmonic;
        bool ownBend;
        bool slowGlide;
    };

    // Each row sets one reason for an exact landing on G: the open note 55, the second harmonic,
    // an own bend, or a legato glide.
    const Case exact[] = {
        { "open", 55, 0, false, false },
        { "harmonic", 67, 2, false, false },
        { "own bend", 60, 0, true, false },
        { "slow glide", 60, 0, false, true },
    };

    for (const auto& c : exact)
    {
        NoteEngine u;
        HeldNote n;
        n.note = c.noteNumber;
        n.stringIndex = G;
        n.harmonic = c.harmonic;
        n.ownBend = c.ownBend;

        for (int i = 0; i < 200; ++i)
        {
            if (c.slowGlide)
            {
                // Restored before every plan, so each trial sees a sounding string at a stopped
                // position.
                u.setUp().strings.waveguides.bridgeWave[G] = 0.01f;
                u.setUp().strings.voices[G].fingerStop = 100.0f;
            }
            u.planOnString (n, c.slowGlide);
            ASSERT_EQ (u.view().strings.voices[G].onsetCents, 0.0f) << c.what << " " << i;
        }
    }
}

// A new note clears what the voice has learned, while legato keeps it; in both cases the voice
// stops ringing and loses its harmonic.
TEST (NoteStart, PlanningResetsTheVoiceOnlyForANewNote)
{
    for (bool legato : { false, true })
    {
        NoteEngine t;
        auto& learned = t.setUp().strings.voices[D];
        learned.intonationCents = 12.0f;
        learned.regularity = 0.8f;
        learned.idealPhase = 0.4f;
        // Default values after a reset are 0 for the learned fields and 1 for the force trim.
        learned.forceTrim = 1.3f;
        learned.ringing = true;
        learned.harmonic = 3;

        HeldNote note;
        note.note = 65;
        note.stringIndex = D;
        t.planOnString (note, legato);

        const StringVoice& v = t.view().strings.voices[D];
        EXPECT_FALSE (v.ringing);
        EXPECT_EQ (v.harmonic, 0);
        EXPECT_EQ (v.glideRate, 0.0f); // the string is silent: no glide
        EXPECT_EQ (v.intonationCents, legato ? 12.0f : 0.0f);
        EXPECT_EQ (v.regularity, legato ? 0.8f : 0.0f);
        EXPECT_EQ (v.idealPhase, legato ? 0.4f : 0.0f);
        EXPECT_EQ (v.forceTrim, legato ? 1.3f : 1.0f);
    }
}
