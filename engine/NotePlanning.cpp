#include "engine/ViolinEngine.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{
namespace
{
constexpr int32_t articulationArco = 0;
constexpr int32_t articulationPizzicato = 1;
constexpr int32_t articulationHarmonics = 2;

// Notes whose note ons fall this close together are played as one chord.
constexpr double chordWindowSeconds = 0.03;

// The natural harmonics 2 to 6 above the open string, in cents, and how far
// each string's pure-fifth tuning lies from equal temperament.
constexpr float harmonicCents[5] = { 1200.0f, 1901.955f, 2400.0f, 2786.3137f, 3101.955f };
constexpr float stringOffsetCents[4] = { -3.9f, -2.0f, 0.0f, 2.0f };

// Stop values of the finger: open string, harmonic touch, stopped note.
constexpr float stopOpen = 0.0f;
constexpr float stopHarmonic = 1.2f;
constexpr float stopStopped = 100.0f;

// The notes a string plays: 19 semitones above its open note, the E string 28.
bool inStringRange (int32_t note, int32_t stringIndex) noexcept
{
    const int32_t top = openNote[stringIndex] + (stringIndex == 3 ? 28 : 19);
    return note >= openNote[stringIndex] && note <= top;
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
        for (int32_t s = 3; s >= 0; --s)
        {
            const float deviation = harmonicCents[k] + 100.0f * static_cast<float> (openNote[s] - note) + stringOffsetCents[s];

            if (std::fabs (deviation) < 20.0f)
                return { s, k + 2 };
        }
    }

    return {};
}

// What the planning knows about the situation a new note meets.
struct NoteContext
{
    int32_t note = 0;
    int32_t channel = 1;
    int32_t articulation = articulationArco;
    int32_t soundingCount = 0;
    uint32_t excluded = 0; // bit s: string s is taken by another chord note
    int32_t cur = -1;      // the string to stay on, -1 none
    bool chordSounding = false;
    bool legatoable = false;
    bool glideLegato = false;
};

NoteContext describeSituation (const ViolinEngine& e, int32_t note, int32_t channel, int32_t articulation, bool chord) noexcept
{
    NoteContext c;
    c.note = note;
    c.channel = channel;
    c.articulation = articulation;

    uint32_t recent = 0;

    for (int32_t i = 0; i < e.heldNoteCount; ++i)
    {
        const auto& held = e.heldNotes[i];

        if (held.sounding)
            ++c.soundingCount;

        if (e.time - held.onTime < chordWindowSeconds)
            recent |= 1u << held.stringIndex;
    }

    c.chordSounding = chord && c.soundingCount > 0;
    c.excluded = c.chordSounding ? recent : 0u;
    c.cur = c.chordSounding ? -1 : e.currentString;
    c.legatoable = ! c.chordSounding && c.soundingCount > 0 && e.bowForceTarget > 0.0f && articulation == articulationArco;
    c.glideLegato = c.legatoable && e.params.glide > 0.0f;
    return c;
}

// The string choice rules in order; -1 when no string can play the note.
int32_t chooseString (const ViolinEngine& e, const NoteContext& c) noexcept
{
    const int32_t n = c.note;
    const auto available = [&] (int32_t s) { return ! isExcluded (c.excluded, s) && inStringRange (n, s); };

    // The player forced a string.
    const int32_t forced = e.params.stringChoice - 1;
    if (forced >= 0 && forced < 4 && available (forced))
        return forced;

    if (c.glideLegato)
    {
        // A glide stays on its string as long as the string reaches the note.
        if (c.cur >= 0 && available (c.cur))
            return c.cur;
    }
    else if (c.cur >= 0 && available (c.cur) && std::abs (n - e.currentNote) <= 4 && n - openNote[c.cur] < 10)
    {
        // A small step in a low position stays on the current string.
        return c.cur;
    }

    for (int32_t s = 3; s >= 0; --s)
        if (available (s))
            return s;

    // Inside a chord a note may share a string rather than be dropped.
    if (c.chordSounding)
        for (int32_t s = 3; s >= 0; --s)
            if (inStringRange (n, s))
                return s;

    return -1;
}

// An open string cannot carry vibrato: when vibrato matters, play the same
// pitch stopped on the next lower string.
int32_t applyOpenStringException (const ViolinEngine& e, const NoteContext& c, int32_t s) noexcept
{
    const bool applies = c.articulation == articulationArco
                         && e.params.stringChoice == 0
                         && ! c.chordSounding
                         && s > 0
                         && ! (c.glideLegato && s == c.cur)
                         && c.note == openNote[s]
                         && (c.channel >= 2 || e.params.vibrato >= 0.15f);

    return applies && noteFitsString (c.note, s - 1) ? s - 1 : s;
}

void silenceOtherNotes (ViolinEngine& e, const HeldNote& keep) noexcept
{
    for (int32_t i = 0; i < e.heldNoteCount; ++i)
        if (&e.heldNotes[i] != &keep)
            e.heldNotes[i].sounding = false;
}

void finishBowedNoteOn (ViolinEngine& e, const HeldNote& note) noexcept
{
    e.currentString = note.stringIndex;
    e.currentNote = note.note;
    e.lastNoteOnTime = e.time;
    e.updateVoiceDynamics();
}

void pluckNote (ViolinEngine& e, HeldNote& note) noexcept
{
    note.sounding = false;
    e.planNoteOnString (note, false);

    auto& voice = e.voices[note.stringIndex];
    voice.pluckAmplitude = 4.0f * (0.15f + 0.85f * note.velocity);
    voice.pluckTime = 0.0f;

    e.lastNoteOnTime = e.time;
}

void joinChord (ViolinEngine& e, HeldNote& note, int32_t soundingCount) noexcept
{
    if (soundingCount < 2)
    {
        note.sounding = true;
    }
    else
    {
        // A violin sounds at most two strings: the two highest held notes win
        // once the chord has had time to arrive completely.
        note.sounding = false;
        e.reorderPending = true;
        e.reorderTime = e.time + 0.09;
    }

    int32_t list[maxHeldNotes];
    int listCount = 0;
    bool newNoteListed = false;

    for (int32_t i = 0; i < e.heldNoteCount; ++i)
    {
        const auto& held = e.heldNotes[i];

        if (e.time - held.onTime < chordWindowSeconds && held.harmonic == 0)
        {
            list[listCount++] = i;
            newNoteListed = newNoteListed || &held == &note;
        }
    }

    sortHeldNotesDescending (list, listCount, e.heldNotes);

    // Spread the chord over the strings from the top down.
    int32_t limit = 4;

    for (int k = 0; k < listCount; ++k)
    {
        auto& held = e.heldNotes[list[k]];

        if (limit <= 0)
            continue;

        for (int32_t t = limit - 1; t >= 0; --t)
        {
            if (inStringRange (held.note, t))
            {
                held.stringIndex = t;
                limit = t;
                break;
            }
        }
    }

    for (int k = 0; k < listCount; ++k)
        e.planNoteOnString (e.heldNotes[list[k]], false);

    // A natural harmonic keeps the string it was found on and stays out of the
    // spreading, but its string must still be set to the harmonic's pitch.
    if (! newNoteListed)
        e.planNoteOnString (note, false);

    finishBowedNoteOn (e, note);
}

void continueLegato (ViolinEngine& e, HeldNote& note) noexcept
{
    silenceOtherNotes (e, note);
    note.sounding = true;
    e.planNoteOnString (note, true);

    e.strokeVelocity += 0.3f * (note.velocity - e.strokeVelocity);
    e.legatoStroke = true;
    e.startBowStroke (true);

    finishBowedNoteOn (e, note);
}

void applyNewStrokeSettings (ViolinEngine& e, const HeldNote& note, float stringLevel) noexcept
{
    const float velocity = note.velocity;

    // Quickly repeated short notes get a lighter, damped attack.
    e.shortNote = e.lastNoteOnTime >= 0.0 && e.time - e.lastNoteOnTime < 0.13 && e.lastNoteDuration < 0.11;

    // After a lifted bow (or at the very start) the new stroke starts from the middle of the bow.
    const bool firstHalf = (e.bowDirection < 0.0f && e.bowTravel > 0.5f) || (e.bowDirection >= 0.0f && e.bowTravel < 0.5f);
    if ((e.damping > 0.5f || e.currentString < 0) && firstHalf)
        e.bowTravel = 0.5f;

    // A stroke that has used less than a fifth of the bow keeps its direction.
    const float used = e.bowDirection < 0.0f ? 1.0f - e.bowTravel : e.bowTravel;
    const float newDirection = used < 0.2f ? e.bowDirection : -e.bowDirection;

    if (e.bowForce > 0.02f && ! e.shortNote)
    {
        e.nextBowDirection = newDirection;
        e.bowChanging = true;
    }
    else
    {
        e.bowDirection = newDirection;
        e.bowChanging = false;
    }

    e.bowChangePhase = 1.0f;
    e.strokeVelocity = velocity;
    e.legatoStroke = false;

    // How much the string still sounds compared with the new note: a string
    // that already rings needs less of an attack.
    const float ring = std::clamp (stringLevel / ((0.2f + velocity) * 0.5f), 0.0f, 1.0f);
    const float gritB = e.params.gritCurveB;
    const float gritC = e.params.gritCurveC;

    e.attackBoost = gritB * gritC * (0.6f * velocity + 0.4f) * (1.0f - 0.9f * ring) * (e.shortNote ? 0.3f : 1.0f);

    const float boost = std::min ((0.6f * velocity + 0.4f) * gritB * std::sqrt (std::max (gritC, 0.0f) / 0.16f)
                                      * (1.0f - 0.1f * ring) * (e.shortNote ? 0.6f : 1.0f),
                                  2.0f);
    e.highBoost = boost;
    e.noiseBoost = boost;
    e.boostRamp = 0.0f;

    e.attackEnvelope = std::max (1.0f, e.attackEnvelope);

    e.damping = e.shortNote ? 0.6f : 0.0f;
    e.keepBowOnString = false;
    e.bowStartTime = e.time;
    e.strokeTimer = 0.0f;

    auto& voice = e.voices[note.stringIndex];
    voice.attackWindow = 1.0f;
    voice.strokeTime = 0.0f;
}

void startNewStroke (ViolinEngine& e, HeldNote& note) noexcept
{
    const float stringLevel = e.strings[note.stringIndex].activity();

    silenceOtherNotes (e, note);
    note.sounding = true;
    e.planNoteOnString (note, false);
    applyNewStrokeSettings (e, note, stringLevel);
    e.startBowStroke (false);

    finishBowedNoteOn (e, note);
}
} // namespace

//==============================================================================
bool noteFitsString (int32_t note, int32_t stringIndex) noexcept
{
    return stringIndex >= 0 && stringIndex < 4 && note >= openNote[stringIndex] && note < openNote[stringIndex] + 20;
}

void ViolinEngine::playNote (int32_t note, int32_t velocityByte, int32_t channel, int32_t articulation) noexcept
{
    // Velocity curve: 0 linear, 1 the square root, -1 the square.
    const float velocity = std::pow (std::min (static_cast<float> (velocityByte) / 127.0f, 1.0f), std::exp2 (-params.velCurve));

    // The note's own small variations of bow pressure and contact point. The
    // draws happen for every note, so that the random sequence does not
    // depend on the channels the notes come on.
    const float pressureJitter = nextBipolar (generatorB);
    const float contactJitter = nextBipolar (generatorB);
    const bool memberChannel = channel >= 2;

    const bool chord = lastNoteOnTime >= 0.0 && time - chordStartTime < chordWindowSeconds;
    if (! chord)
        chordStartTime = time;

    const NoteContext context = describeSituation (*this, note, channel, articulation, chord);

    HarmonicMatch placement;

    if (articulation == articulationHarmonics)
        placement = findNaturalHarmonic (note);

    if (placement.harmonic == 0)
    {
        const int32_t chosen = chooseString (*this, context);
        if (chosen < 0)
            return;

        placement.stringIndex = applyOpenStringException (*this, context, chosen);
    }

    HeldNote& entry = heldNotes[heldNoteCount++];
    entry = HeldNote();
    entry.note = note;
    entry.channel = channel;
    entry.stringIndex = placement.stringIndex;
    entry.harmonic = placement.harmonic;
    entry.velocity = velocity;
    entry.onTime = time;
    entry.ownBend = memberChannel;
    entry.pressureJitter = memberChannel ? 0.0f : pressureJitter;
    entry.contactJitter = memberChannel ? 0.0f : contactJitter;

    if (articulation == articulationPizzicato)
        pluckNote (*this, entry);
    else if (context.chordSounding)
        joinChord (*this, entry, context.soundingCount);
    else if (context.legatoable)
        continueLegato (*this, entry);
    else
        startNewStroke (*this, entry);
}

void ViolinEngine::fallBackToNewestHeldNote() noexcept
{
    auto& newest = heldNotes[heldNoteCount - 1];
    newest.sounding = true;
    planNoteOnString (newest, true);

    currentString = newest.stringIndex;
    currentNote = newest.note;
    startBowStroke (true);
    updateVoiceDynamics();
}

void ViolinEngine::planNoteOnString (HeldNote& note, bool legato) noexcept
{
    const int32_t s = note.stringIndex;
    const int32_t h = note.harmonic;
    auto& voice = voices[s];

    float frequency;
    bool open = false;

    if (h > 0)
    {
        frequency = static_cast<float> (h) * openFrequency[s];
    }
    else if (note.note == openNote[s])
    {
        frequency = openFrequency[s];
        open = true;
    }
    else
    {
        frequency = params.a4 * std::exp2 (static_cast<float> (note.note - 69) / 12.0f);
    }

    const float logFrequency = std::log (frequency);

    // A legato note on a string that still sounds slides there instead of jumping.
    const bool gliding = legato && strings[s].activity() > 0.001f;

    if (gliding)
        voice.glideRate = params.glide > 0.0f && voice.fingerStop > 0.5f ? 1000.0f / params.glide : 166.66667f;
    else
    {
        voice.glideRate = 0.0f;
        voice.logFrequency = logFrequency;
    }

    voice.targetLogFrequency = logFrequency;

    const float stop = open ? stopOpen : (h > 0 ? stopHarmonic : stopStopped);
    voice.targetFingerStop = stop;
    if (! gliding)
        voice.fingerStop = stop;

    voice.harmonic = h;
    voice.ringing = false;

    if (! legato)
    {
        voice.intonationCents = 0.0f;
        voice.regularity = 0.0f;
        voice.idealPhase = 0.0f;
        voice.forceTrim = 1.0f;
    }

    // Some fingered notes start slightly off pitch, mostly flat, the way a
    // player's finger lands; open strings, harmonics, MPE notes and slow
    // glides land exactly.
    const uint32_t r1 = xorshift32 (generatorB);
    const uint32_t r2 = xorshift32 (generatorB);
    voice.onsetCents = 0.0f;

    if (! open && ! note.ownBend && h == 0 && (voice.glideRate <= 0.0f || voice.glideRate >= 165.0f))
    {
        const float u = uniformFrom (r1);

        if (u < 0.3f)
        {
            const float amount = (0.4f + 0.6f * uniformFrom (r2)) * 5.0f;
            voice.onsetCents = u < 0.225f ? -amount : amount;
        }
    }
}

void ViolinEngine::startBowStroke (bool legato) noexcept
{
    const uint32_t r1 = xorshift32 (generatorB);
    const uint32_t r2 = xorshift32 (generatorB);
    const uint32_t r3 = xorshift32 (generatorB);

    // The vibrato delay varies by up to a quarter either way from stroke to stroke.
    const float delay = std::max (params.vibDelay, 0.0f) * (1.0f + 0.25f * (2.0f * uniformFrom (r3) - 1.0f));

    // A vibrato that is still going carries on into the next note instead of starting over.
    const bool continuing = vibratoEnvelope[1] > 0.05f
                            && (legato || vibratoActive || time - bowReleaseTime < 0.3);

    const float tau = std::max (delay / 3.4f, continuing ? 0.12f : 0.02f);
    vibratoAttackPole = static_cast<float> (1.0 - std::exp (-1.0 / (static_cast<double> (tau) * internalRate)));

    if (continuing)
    {
        vibratoStart = 0.0f;
        vibratoEnvelope[0] *= 0.35f;
        vibratoEnvelope[1] *= 0.35f;
    }
    else
    {
        vibratoStart = delay / 2.0f;
        vibratoEnvelope[0] = 0.0f;
        vibratoEnvelope[1] = 0.0f;
    }

    vibratoSwellStart = vibratoStart + 3.4f * tau;
    vibratoLevel = 1.0f + 0.3f * (2.0f * uniformFrom (r1) - 1.0f);
    vibratoRateFactor = 1.0f + 0.05f * bipolarFrom (r2);

    vibratoActive = true;
    strokeTimer = 0.0f;
}

} // namespace tovalin
