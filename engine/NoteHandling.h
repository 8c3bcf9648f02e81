#pragma once

#include <cstdint>

namespace tovalin
{

// One entry of the engine's ring of held notes.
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

// Stable insertion sorts of ring indices by the note numbers of their entries.
void sortHeldNotesAscending (int32_t* indices, int count, const HeldNote* ring) noexcept;
void sortHeldNotesDescending (int32_t* indices, int count, const HeldNote* ring) noexcept;

// Open notes of the strings G, D, A, E and the string ranges.
constexpr int32_t openNote[4] = { 55, 62, 69, 76 };

// True when openNote[string] <= note < openNote[string] + 20.
bool noteFitsString (int32_t note, int32_t stringIndex) noexcept;

} // namespace tovalin
