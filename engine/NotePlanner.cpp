#include "engine/NotePlanner.h"

#include "engine/Random.h"
#include "engine/StringTable.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{
namespace
{
// Notes whose note ons fall this close together are played as one chord.
constexpr double chordWindowSeconds = 0.03;

// The natural harmonics 2 to 6 above the open string, in cents.
constexpr float harmonicCents[5] = { 1200.0f, 1901.955f, 2400.0f, 2786.3137f, 3101.955f };

// The notes the string choice gives a string: from its open note up to its highest.
bool inStringRange (int32_t note, int32_t stringIndex) noexcept
{
    return note >= stringTable[stringIndex].openNote && note <= stringTable[stringIndex].highestNote;
}

bool isExcluded (uint32_t excludedMask, int32_t stringIndex) noexcept
{
    return (excludedMask & (1u << stringIndex)) != 0;
}

struct HarmonicMatch
{
    int32_t stringIndex = -1;
    int32_t harmonic = 0;
};

// The lowest natural harmonic within 20 cents of the note, on the highest string.
HarmonicMatch findNaturalHarmonic (int32_t note) noexcept
{
    for (int32_t k = 0; k < 5; ++k)
    {
        for (int32_t s = stringCount - 1; s >= 0; --s)
        {
            const float deviation = harmonicCents[k] + 100.0f * static_cast<float> (stringTable[s].openNote - note)
                                    + stringTable[s].fifthsOffsetCents;

            if (std::fabs (deviation) < 20.0f)
                return { s, k + 2 };
        }
    }

    return {};
}

// The planner's held notes and plan, which the steps below move.
struct Planning
{
    NoteRing& ring;
    NotePlanner::State& state;
    double& chordStartTime;
};

// What the planning knows about the situation a new note meets.
struct Situation
{
    int32_t note = 0;
    int32_t channel = 1;
    int32_t articulation = Articulation::arco;
    int32_t soundingCount = 0;
    uint32_t excluded = 0; // bit s: string s is taken by another chord note
    int32_t cur = -1;      // the string to stay on, -1 none
    bool chordSounding = false;
    bool legatoable = false;
    bool glideLegato = false;
};

Situation describeSituation (const Planning& planner, const NoteTargets& t, int32_t note, int32_t channel,
                             int32_t articulation, bool chord) noexcept
{
    Situation c;
    c.note = note;
    c.channel = channel;
    c.articulation = articulation;

    uint32_t recent = 0;

    for (int32_t i = 0; i < planner.ring.count; ++i)
    {
        const auto& held = planner.ring.notes[i];

        if (held.sounding)
            ++c.soundingCount;

        if (t.time - held.onTime < chordWindowSeconds)
            recent |= 1u << held.stringIndex;
    }

    c.chordSounding = chord && c.soundingCount > 0;
    c.excluded = c.chordSounding ? recent : 0u;
    c.cur = c.chordSounding ? -1 : planner.state.currentString;
    c.legatoable = ! c.chordSounding && c.soundingCount > 0 && t.bow.view().state.forceTarget > 0.0f && articulation == Articulation::arco;
    c.glideLegato = c.legatoable && t.params.glideMs > 0.0f;
    return c;
}

// The string choice rules in order; -1 when no string can play the note.
int32_t chooseString (const Planning& planner, const NoteTargets& t, const Situation& c) noexcept
{
    const int32_t n = c.note;
    const auto available = [&] (int32_t s) { return ! isExcluded (c.excluded, s) && inStringRange (n, s); };

    // The player forced a string.
    const int32_t forced = t.params.stringChoice - 1;
    if (forced >= 0 && forced < stringCount && available (forced))
        return forced;

    if (c.glideLegato)
    {
        // A glide stays on its string as long as the string reaches the note.
        if (c.cur >= 0 && available (c.cur))
            return c.cur;
    }
    else if (c.cur >= 0 && available (c.cur) && std::abs (n - planner.state.currentNote) <= 4
             && n - stringTable[c.cur].openNote < 10)
    {
        // A small step in a low position stays on the current string.
        return c.cur;
    }

    for (int32_t s = stringCount - 1; s >= 0; --s)
        if (available (s))
            return s;

    // Inside a chord a note may share a string rather than be dropped.
    if (c.chordSounding)
        for (int32_t s = stringCount - 1; s >= 0; --s)
            if (inStringRange (n, s))
                return s;

    return -1;
}

// An open string cannot carry vibrato: when vibrato matters, play the same
// pitch stopped on the next lower string.
int32_t applyOpenStringException (const NoteTargets& t, const Situation& c, int32_t s) noexcept
{
    const bool applies = c.articulation == Articulation::arco
                         && t.params.stringChoice == StringChoice::automatic
                         && ! c.chordSounding
                         && s > 0
                         && ! (c.glideLegato && s == c.cur)
                         && c.note == stringTable[s].openNote
                         && (c.channel >= 2 || t.params.vibratoDepth >= 0.15f);

    return applies && noteFitsString (c.note, s - 1) ? s - 1 : s;
}

void silenceOtherNotes (NoteRing& ring, const HeldNote& keep) noexcept
{
    for (int32_t i = 0; i < ring.count; ++i)
        if (&ring.notes[i] != &keep)
            ring.notes[i].sounding = false;
}

void updateBowForce (const Planning& planner, NoteTargets& t) noexcept
{
    t.bow.updateForceTarget (planner.ring, t.controllers, t.params.bowControl, t.time);
}

void planOnString (NoteTargets& t, const HeldNote& note, bool legato) noexcept
{
    t.strings.planNote (note, legato, t.params.a4, t.params.glideMs, t.noteRandom);
}

void startVibrato (NoteTargets& t, bool legato) noexcept
{
    t.vibrato.startStroke (legato, t.params.vibratoDelay, t.time, t.noteRandom);
}

void finishBowedNoteOn (Planning& planner, NoteTargets& t, const HeldNote& note) noexcept
{
    planner.state.currentString = note.stringIndex;
    planner.state.currentNote = note.note;
    planner.state.lastNoteOnTime = t.time;
    updateBowForce (planner, t);
}

void pluckNote (Planning& planner, NoteTargets& t, HeldNote& note) noexcept
{
    note.sounding = false;
    planOnString (t, note, false);
    t.strings.pluck (note.stringIndex, 4.0f * (0.15f + 0.85f * note.velocity));
    planner.state.lastNoteOnTime = t.time;
}

void joinChord (Planning& planner, NoteTargets& t, HeldNote& note, int32_t soundingCount) noexcept
{
    auto& ring = planner.ring;

    if (soundingCount < 2)
    {
        note.sounding = true;
    }
    else
    {
        // A violin sounds at most two strings: the two highest held notes win
        // once the chord has had time to arrive completely.
        note.sounding = false;
        planner.state.reorderPending = true;
        planner.state.reorderTime = t.time + 0.09;
    }

    int32_t list[maxHeldNotes];
    int listCount = 0;
    bool newNoteListed = false;

    for (int32_t i = 0; i < ring.count; ++i)
    {
        const auto& held = ring.notes[i];

        if (t.time - held.onTime < chordWindowSeconds && held.harmonic == 0)
        {
            list[listCount++] = i;
            newNoteListed = newNoteListed || &held == &note;
        }
    }

    sortHeldNotesDescending (list, listCount, ring.notes);

    // Spread the chord over the strings from the top down.
    int32_t limit = stringCount;

    for (int k = 0; k < listCount; ++k)
    {
        auto& held = ring.notes[list[k]];

        if (limit <= 0)
            continue;

        for (int32_t s = limit - 1; s >= 0; --s)
        {
            if (inStringRange (held.note, s))
            {
                held.stringIndex = s;
                limit = s;
                break;
            }
        }
    }

    for (int k = 0; k < listCount; ++k)
        planOnString (t, ring.notes[list[k]], false);

    // A natural harmonic keeps the string it was found on and stays out of the
    // spreading, but its string must still be set to the harmonic's pitch.
    if (! newNoteListed)
        planOnString (t, note, false);

    finishBowedNoteOn (planner, t, note);
}

void continueLegato (Planning& planner, NoteTargets& t, HeldNote& note) noexcept
{
    silenceOtherNotes (planner.ring, note);
    note.sounding = true;
    planOnString (t, note, true);

    t.bow.continueStroke (note.velocity);
    startVibrato (t, true);

    finishBowedNoteOn (planner, t, note);
}

void startNewStroke (Planning& planner, NoteTargets& t, HeldNote& note) noexcept
{
    const float stringLevel = t.strings.activity (note.stringIndex);
    const auto& s = planner.state;

    silenceOtherNotes (planner.ring, note);
    note.sounding = true;
    planOnString (t, note, false);

    // Quickly repeated short notes get a lighter, damped attack.
    const bool shortNote = s.lastNoteOnTime >= 0.0 && t.time - s.lastNoteOnTime < 0.13 && s.lastNoteDuration < 0.11;

    const float boost = t.bow.startStroke (note.velocity, stringLevel, shortNote, s.currentString < 0, t.time, t.params);
    t.excitation.startStroke (boost);
    t.output.startAttack();
    t.strings.startAttack (note.stringIndex);
    startVibrato (t, false);

    finishBowedNoteOn (planner, t, note);
}

// After the sounding note was released while others stay held, none of them
// sounding: the newest held note takes over without a new attack.
void fallBackToNewestHeldNote (Planning& planner, NoteTargets& t) noexcept
{
    auto& newest = planner.ring.notes[planner.ring.count - 1];
    newest.sounding = true;
    planOnString (t, newest, true);

    planner.state.currentString = newest.stringIndex;
    planner.state.currentNote = newest.note;
    startVibrato (t, true);
    updateBowForce (planner, t);
}

void playNote (Planning& planner, NoteTargets& t, int32_t note, int32_t velocityByte, int32_t channel,
               int32_t articulation) noexcept
{
    auto& s = planner.state;

    // Velocity curve: 0 linear, 1 the square root, -1 the square.
    const float velocity = std::pow (std::min (static_cast<float> (velocityByte) / 127.0f, 1.0f), std::exp2 (-t.params.velocityCurve));

    // The note's own small variations of bow pressure and contact point. The
    // draws happen for every note, so that the random sequence does not
    // depend on the channels the notes come on.
    const float pressureJitter = nextBipolar (t.noteRandom);
    const float contactJitter = nextBipolar (t.noteRandom);
    const bool memberChannel = channel >= 2;

    const bool chord = s.lastNoteOnTime >= 0.0 && t.time - planner.chordStartTime < chordWindowSeconds;
    if (! chord)
        planner.chordStartTime = t.time;

    const Situation situation = describeSituation (planner, t, note, channel, articulation, chord);

    HarmonicMatch placement;

    if (articulation == Articulation::harmonics)
        placement = findNaturalHarmonic (note);

    if (placement.harmonic == 0)
    {
        const int32_t chosen = chooseString (planner, t, situation);
        if (chosen < 0)
            return;

        placement.stringIndex = applyOpenStringException (t, situation, chosen);
    }

    HeldNote& entry = planner.ring.append();
    entry.note = note;
    entry.channel = channel;
    entry.stringIndex = placement.stringIndex;
    entry.harmonic = placement.harmonic;
    entry.velocity = velocity;
    entry.onTime = t.time;
    entry.ownBend = memberChannel;
    entry.pressureJitter = memberChannel ? 0.0f : pressureJitter;
    entry.contactJitter = memberChannel ? 0.0f : contactJitter;

    if (articulation == Articulation::pizzicato)
        pluckNote (planner, t, entry);
    else if (situation.chordSounding)
        joinChord (planner, t, entry, situation.soundingCount);
    else if (situation.legatoable)
        continueLegato (planner, t, entry);
    else
        startNewStroke (planner, t, entry);
}
} // namespace

bool noteFitsString (int32_t note, int32_t stringIndex) noexcept
{
    return stringIndex >= 0 && stringIndex < stringCount && note >= stringTable[stringIndex].openNote
           && note < stringTable[stringIndex].openNote + 20;
}

void NotePlanner::noteOn (int32_t note, int32_t velocityByte, int32_t channel, NoteTargets& targets) noexcept
{
    const int32_t articulation = articulationOverride >= 0 ? articulationOverride : targets.params.articulation;

    // A repeated note replaces its old entry; a full ring forgets its oldest.
    const int32_t existing = ring.find (note, channel);
    if (existing >= 0)
        ring.remove (existing);

    if (ring.count >= maxHeldNotes)
        ring.remove (0);

    Planning planning { ring, state, chordStartTime };
    playNote (planning, targets, note, velocityByte, channel, articulation);
}

void NotePlanner::noteOff (int32_t note, int32_t releaseByte, int32_t channel, NoteTargets& t) noexcept
{
    const int32_t index = ring.find (note, channel);

    if (index < 0)
        return;

    const HeldNote& released = ring.notes[index];
    const bool wasSounding = released.sounding;
    const int32_t stringIndex = released.stringIndex;
    state.lastNoteDuration = t.time - released.onTime;

    ring.remove (index);

    if (! wasSounding)
        return;

    Planning planning { ring, state, chordStartTime };

    if (ring.count == 0)
    {
        t.vibrato.release (t.time);
        // A firm release stops the bow on the string instead of lifting it,
        // except after quickly repeated short notes.
        t.bow.release (static_cast<float> (releaseByte) / 127.0f > 0.75f);
        t.strings.letRing (stringIndex);
        updateBowForce (planning, t);
    }
    else if (ring.anySounding())
    {
        updateBowForce (planning, t);
    }
    else
    {
        fallBackToNewestHeldNote (planning, t);
    }
}

void NotePlanner::allNotesOff() noexcept
{
    ring.clear();
    state.reorderPending = false;
    state.reorderTime = 0.0;
}

void NotePlanner::rankChord() noexcept
{
    state.reorderPending = false;

    int32_t order[maxHeldNotes];
    const int count = std::min (ring.count, maxHeldNotes);
    for (int j = 0; j < count; ++j)
        order[j] = j;

    sortHeldNotesAscending (order, count, ring.notes);

    for (int j = 0; j < count; ++j)
        ring.notes[order[j]].sounding = j >= count - 2;
}

} // namespace tovalin
