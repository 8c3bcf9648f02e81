#pragma once

#include "engine/Bow.h"
#include "engine/BodyExcitation.h"
#include "engine/BowedStrings.h"
#include "engine/Controllers.h"
#include "engine/NoteRing.h"
#include "engine/OutputChain.h"
#include "engine/ParameterSnapshot.h"
#include "engine/Vibrato.h"

#include <cstdint>

namespace tovalin
{

// True when the note lies in the string's first nineteen semitones.
bool noteFitsString (int32_t note, int32_t stringIndex) noexcept;

// The parts of the instrument that a note acts on, lent to the planner for
// one MIDI message.
struct NoteTargets
{
    Bow& bow;
    Vibrato& vibrato;
    BowedStrings& strings;
    BodyExcitation& excitation;
    OutputChain& output;
    const Controllers& controllers;
    const ParameterSnapshot& params;
    uint32_t& noteRandom; // the note stream: jitters, onset offsets, stroke variations
    double time;
};

// The note ring and the decisions a violinist makes for each note: which
// string plays it (or which natural harmonic), whether the bow starts a new
// stroke, continues the stroke legato or joins a chord (at most two strings
// sound at once), and what happens when a note is released.
struct NotePlanner
{
    // What a reset puts back.
    struct State
    {
        int32_t currentString = -1;     // string of the latest planned note, -1 none
        int32_t currentNote = 0;        // note number of the latest planned note
        double lastNoteOnTime = -1.0;   // engine time of the latest bowed or plucked note on
        double lastNoteDuration = 1.0;  // how long the last released note was held
        bool reorderPending = false;    // a chord waits to be re-ranked at reorderTime
        double reorderTime = 0.0;
    };

    void reset() noexcept
    {
        ring.clear();
        state = State();
    }

    // A note on that is no key switch: the ring makes room for it, and the
    // note is planned and started unless no string can play it.
    void noteOn (int32_t note, int32_t velocityByte, int32_t channel, NoteTargets& targets) noexcept;

    // A note off with its release velocity.
    void noteOff (int32_t note, int32_t releaseByte, int32_t channel, NoteTargets& targets) noexcept;

    // Controllers 120 and 123: every note gone at once.
    void allNotesOff() noexcept;

    // A key switch: the articulation of every later note (0 Arco, 1
    // Pizzicato, 2 Harmonics), whatever the parameter says.
    void switchArticulation (int32_t articulation) noexcept { articulationOverride = articulation; }

    // The per-note MPE dimensions of a member channel, for its held notes.
    void setTimbre (int32_t channel, float value) noexcept { ring.setTimbre (channel, value); }
    void setPressure (int32_t channel, float value) noexcept { ring.setPressure (channel, value); }
    void setBend (int32_t channel, float value) noexcept { ring.setBend (channel, value); }

    // Once a chord has had time to arrive completely, the two highest held
    // notes sound. Returns true when it has just re-ranked them.
    bool settleChord (double time) noexcept
    {
        if (! (state.reorderPending && time >= state.reorderTime))
            return false;

        rankChord();
        return true;
    }

    // Which strings the bow is on, and the sounding notes' mean contact
    // point (or the bow's own, when none sounds).
    struct BowPlacement
    {
        bool used[stringCount];
        float contactTarget;
    };

    // Fills in the caller's placement rather than returning it: a returned
    // one travels back in a register loaded from its byte-wise stores, which
    // stalls the load every sample.
    void placeBow (float contactPoint, const Bow& bow, BowPlacement& placement) const noexcept;

    // Inspection: the held notes and the plan, read-only.
    struct View
    {
        const NoteRing& ring;
        const State& state;
        const double& chordStartTime;
        const int32_t& articulationOverride;
    };

    View view() const noexcept { return { ring, state, chordStartTime, articulationOverride }; }

private:
    // Tests hold notes the planner never planned and move its plan by hand
    // (a chord waiting to be re-ranked, a string in use); only they define it.
    friend struct TestSetUp;

    NoteRing ring;
    State state;
    double chordStartTime = -1.0;      // first note on of the current group of near-simultaneous ones; a reset keeps it
    int32_t articulationOverride = -1; // from the last key switch (0 Arco, 1 Pizzicato, 2 Harmonics); only a new engine forgets it

    void rankChord() noexcept;
};

// Inline: it runs every sample.
inline void NotePlanner::placeBow (float contactPoint, const Bow& bow, BowPlacement& placement) const noexcept
{
    const Bow::State& played = bow.view().state;
    placement = { { false, false, false, false }, played.contact };
    float contactSum = 0.0f;
    int contactCount = 0;

    for (int j = 0; j < ring.count; ++j)
    {
        const HeldNote& note = ring.notes[j];

        if (! note.sounding)
            continue;

        placement.used[note.stringIndex] = true;
        const float contact = contactPoint;
        contactSum += note.hasTimbre ? note.timbre : contact + 0.08f * contact * (1.0f - contact) * note.contactJitter;
        ++contactCount;
    }

    // A bow still moving, or resting on the string, keeps the last string in use.
    if (contactCount == 0 && state.currentString >= 0 && (played.force > 1.0e-4f || played.keepOnString))
        placement.used[state.currentString] = true;

    if (contactCount > 0)
        placement.contactTarget = contactSum / static_cast<float> (contactCount);
}

} // namespace tovalin
