/*
 * Keeps the held notes in one compact array, in the order they were appended, and answers lookups
 * on it. Removal shifts later entries down, so the last entry is always the most recently appended
 * one. The MPE setters apply a member channel's value to every held note on that channel. The sort
 * helpers order a caller's list of indices by note number and never move the notes themselves.
 */
#include "engine/NoteRing.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{
namespace
{
// Sorts ring indices by note, stably; ascending or descending.
template <bool ascending>
void insertionSortByNote (int32_t* indices, int count, const HeldNote* ring) noexcept
{
    for (int i = 1; i < count; ++i)
    {
        // Example, descending: notes 60, 67, 64 come out as 67, 64, 60.
        const int32_t index = indices[i];
        const int32_t note = ring[index].note;
        int j = i;

        // Strict comparison: equal notes never pass each other.
        while (j > 0 && (ascending ? ring[indices[j - 1]].note > note : ring[indices[j - 1]].note < note))
        {
            indices[j] = indices[j - 1];
            --j;
        }

        indices[j] = index;
    }
}
} // namespace

void sortHeldNotesAscending (int32_t* indices, int count, const HeldNote* ring) noexcept
{
    insertionSortByNote<true> (indices, count, ring);
}

void sortHeldNotesDescending (int32_t* indices, int count, const HeldNote* ring) noexcept
{
    insertionSortByNote<false> (indices, count, ring);
}

int32_t NoteRing::find (int32_t note, int32_t channel) const noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        const auto& held = notes[i];
        // A channel below 2 matches notes on any channel, and a note held on a channel below 2
        // matches any channel. A note off for 60 on channel 3 thus finds a 60 held on channel 1.
        if (held.note == note && (channel < 2 || held.channel == channel || held.channel < 2))
            return i;
    }

    return -1;
}

HeldNote& NoteRing::append() noexcept
{
    HeldNote& entry = notes[count++];
    // The slot may still hold a removed note's fields, so it is reset first.
    entry = HeldNote();
    return entry;
}

void NoteRing::remove (int32_t index) noexcept
{
    // Shifting rather than swapping keeps the notes in append order.
    for (int32_t i = index; i + 1 < count; ++i)
        notes[i] = notes[i + 1];

    --count;
}

const HeldNote* NoteRing::newestOnString (int32_t stringIndex) const noexcept
{
    // The backward scan returns the latest-appended note on that string.
    for (int32_t j = count - 1; j >= 0; --j)
        if (notes[j].stringIndex == stringIndex)
            return &notes[j];

    return nullptr;
}

bool NoteRing::anySounding() const noexcept
{
    for (int32_t i = 0; i < count; ++i)
        if (notes[i].sounding)
            return true;

    return false;
}

void NoteRing::setTimbre (int32_t channel, float value) noexcept
{
    // Timbre is clamped to 0 to 1. Pressure below is stored as given.
    const float limited = std::clamp (value, 0.0f, 1.0f);

    for (int32_t i = 0; i < count; ++i)
    {
        if (notes[i].channel == channel)
        {
            notes[i].timbre = limited;
            notes[i].hasTimbre = true;
        }
    }
}

void NoteRing::setPressure (int32_t channel, float value) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        if (notes[i].channel == channel)
        {
            notes[i].pressure = value;
            notes[i].hasPressure = true;
        }
    }
}

void NoteRing::setBend (int32_t channel, float value) noexcept
{
    const float limited = std::clamp (value, -1.0f, 1.0f);

    for (int32_t i = 0; i < count; ++i)
    {
        auto& held = notes[i];
        if (held.channel == channel)
        {
            // A player who bends a note shapes its pitch by hand: the engine's
            // own vibrato would fight the gesture.
            if (std::fabs (value - held.noteBend) > 1.0e-4f)
                held.noVibrato = true;
            held.noteBend = limited;
        }
    }
}

} // namespace tovalin
