#pragma once

#include <cstdint>

namespace tovalin
{

// One held note.
struct HeldNote
{
    int32_t note = 0;
    int32_t channel = 1;       // 1..16 (always 1 in Standard mode)
    int32_t stringIndex = 0;   // 0 G, 1 D, 2 A, 3 E
    int32_t harmonic = 0;      // 2..6, or 0 for a normal note
    float velocity = 0.0f;     // after the velocity curve
    float pressure = 0.0f;
    float timbre = 0.5f;
    float noteBend = 0.0f;
    double onTime = 0.0;
    bool ownBend = false;      // arrived on an MPE member channel
    bool sounding = false;
    bool hasPressure = false;
    bool hasTimbre = false;
    bool noVibrato = false;
    float pressureJitter = 0.0f;
    float contactJitter = 0.0f;
};

constexpr int maxHeldNotes = 16;

// The held notes in order of arrival, oldest first: a fixed ring of sixteen,
// searched linearly. On the global channel (below 2) a note matches on any
// channel; a member channel matches its own notes and the global channel's.
struct NoteRing
{
    HeldNote notes[maxHeldNotes];
    int32_t count = 0;

    // Index of the oldest matching note, or -1.
    int32_t find (int32_t note, int32_t channel) const noexcept;

    // A fresh entry after the others; the caller makes room first.
    HeldNote& append() noexcept;

    // Removes one entry; the later ones move down, keeping their order.
    void remove (int32_t index) noexcept;

    void clear() noexcept { count = 0; }

    // The newest note played on a string, or null.
    const HeldNote* newestOnString (int32_t stringIndex) const noexcept;

    bool anySounding() const noexcept;

    // The per-note MPE dimensions of a member channel: timbre (controller
    // 74, limited to 0..1), pressure, and pitch bend (-1..1; a move of the
    // bend also takes the engine's vibrato off the note).
    void setTimbre (int32_t channel, float value) noexcept;
    void setPressure (int32_t channel, float value) noexcept;
    void setBend (int32_t channel, float value) noexcept;
};

// Stable insertion sorts of ring indices by the note numbers of their entries.
void sortHeldNotesAscending (int32_t* indices, int count, const HeldNote* ring) noexcept;
void sortHeldNotesDescending (int32_t* indices, int count, const HeldNote* ring) noexcept;

} // namespace tovalin
