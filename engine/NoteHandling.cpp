#include "engine/ViolinEngine.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{
namespace
{
constexpr int statusNoteOff = 0x80;
constexpr int statusNoteOn = 0x90;
constexpr int statusController = 0xB0;
constexpr int statusChannelPressure = 0xD0;
constexpr int statusPitchBend = 0xE0;

// Notes 24, 25 and 26 choose Arco, Pizzicato and Harmonics instead of sounding.
bool isKeySwitch (int32_t note) noexcept { return note >= 24 && note <= 26; }

// Removes one ring entry; the later entries move down so the ring keeps its
// order of arrival.
void removeHeldNote (ViolinEngine& e, int32_t index) noexcept
{
    for (int32_t i = index; i + 1 < e.heldNoteCount; ++i)
        e.heldNotes[i] = e.heldNotes[i + 1];

    --e.heldNoteCount;
}

uint64_t noteBit (int32_t note) noexcept { return uint64_t { 1 } << (note & 63); }

void publishNoteOn (LiveState& live, int32_t note) noexcept
{
    if (note >= 55)
        live.lastNote.store (note);

    live.heldNoteBits[note >> 6].fetch_or (noteBit (note));
    live.noteEventCounter.fetch_add (1);
}

void publishNoteOff (LiveState& live, int32_t note) noexcept
{
    live.heldNoteBits[note >> 6].fetch_and (~noteBit (note));
    live.noteEventCounter.fetch_add (1);
}

void handleNoteOn (ViolinEngine& e, int32_t note, int32_t velocityByte, int32_t channel, LiveState& live) noexcept
{
    if (isKeySwitch (note))
    {
        // Stays in force until the engine is rebuilt; releasing the key does not undo it.
        e.articulationOverride = note - 24;
    }
    else
    {
        const int32_t articulation = e.articulationOverride >= 0 ? e.articulationOverride : e.params.articulation;

        // A repeated note replaces its old entry.
        const int32_t existing = e.findHeldNote (note, channel);
        if (existing >= 0)
            removeHeldNote (e, existing);

        if (e.heldNoteCount >= maxHeldNotes)
            removeHeldNote (e, 0);

        e.playNote (note, velocityByte, channel, articulation);
    }

    // The editor shows every note on as held, also key switches and notes no string can play.
    publishNoteOn (live, note);
}

void handleNoteOff (ViolinEngine& e, int32_t note, int32_t releaseByte, int32_t channel, LiveState& live) noexcept
{
    const int32_t index = isKeySwitch (note) ? -1 : e.findHeldNote (note, channel);

    if (index >= 0)
    {
        const HeldNote& released = e.heldNotes[index];
        const bool wasSounding = released.sounding;
        const int32_t stringIndex = released.stringIndex;
        e.lastNoteDuration = e.time - released.onTime;

        removeHeldNote (e, index);

        if (wasSounding)
        {
            if (e.heldNoteCount == 0)
            {
                e.vibratoActive = false;
                e.bowReleaseTime = e.time;
                // A firm release stops the bow on the string instead of lifting it,
                // except after quickly repeated short notes.
                e.keepBowOnString = static_cast<float> (releaseByte) / 127.0f > 0.75f && ! e.shortNote;
                e.voices[stringIndex].ringing = true;
                e.updateVoiceDynamics();
            }
            else
            {
                bool anySounding = false;
                for (int32_t i = 0; i < e.heldNoteCount; ++i)
                    anySounding = anySounding || e.heldNotes[i].sounding;

                if (anySounding)
                    e.updateVoiceDynamics();
                else
                    e.fallBackToNewestHeldNote();
            }
        }
    }

    publishNoteOff (live, note);
}

void handleController (ViolinEngine& e, int32_t number, int32_t valueByte, int32_t channel, LiveState& live) noexcept
{
    const float x = static_cast<float> (valueByte) / 127.0f;

    switch (number)
    {
        case 1:
            e.modWheel = std::min (x, 1.0f);
            e.updateVoiceDynamics();
            live.wheelValues[0].store (x);
            break;

        case 2:
            e.breath = std::min (x, 1.0f);
            e.updateVoiceDynamics();
            break;

        case 11:
            e.expression = std::min (x, 1.0f);
            e.updateVoiceDynamics();
            break;

        case 64:
            e.sustain = x >= 0.5f;
            // With no note held nothing else re-evaluates the bow, so a pedal
            // lifted after the last release would leave it playing for good.
            e.updateVoiceDynamics();
            break;

        case 74:
            // Timbre is a per-note dimension: only member channels carry it.
            if (channel >= 2)
                e.setNoteTimbre (channel, x);
            break;

        case 120:
        case 123:
            e.heldNoteCount = 0;
            e.vibratoActive = false;
            e.bowForceTarget = 0.0f;
            e.reorderPending = false;
            e.reorderTime = 0.0;
            live.heldNoteBits[0].exchange (0);
            live.heldNoteBits[1].exchange (0);
            live.noteEventCounter.fetch_add (1);
            break;

        default:
            break;
    }
}

void handleChannelPressure (ViolinEngine& e, int32_t valueByte, int32_t channel) noexcept
{
    const float x = std::min (static_cast<float> (valueByte) / 127.0f, 1.0f);

    if (channel < 2)
    {
        e.pressure = x;
    }
    else
    {
        for (int32_t i = 0; i < e.heldNoteCount; ++i)
        {
            auto& held = e.heldNotes[i];
            if (held.channel == channel)
            {
                held.pressure = x;
                held.hasPressure = true;
            }
        }
    }

    e.updateVoiceDynamics();
}

void handlePitchBend (ViolinEngine& e, int32_t lsb, int32_t msb, int32_t channel, LiveState& live) noexcept
{
    const float b = static_cast<float> ((msb * 128 + lsb) - 8192) / 8192.0f;
    const float limited = std::clamp (b, -1.0f, 1.0f);

    if (channel < 2)
    {
        e.pitchBend = limited;
        live.wheelValues[1].store (b);
        return;
    }

    for (int32_t i = 0; i < e.heldNoteCount; ++i)
    {
        auto& held = e.heldNotes[i];
        if (held.channel == channel)
        {
            // A player who bends a note shapes its pitch by hand: the engine's
            // own vibrato would fight the gesture.
            if (std::fabs (b - held.noteBend) > 1.0e-4f)
                held.noVibrato = true;
            held.noteBend = limited;
        }
    }
}

// Bytes a channel message needs, status included; 0 for messages that are ignored.
int requiredLength (int status) noexcept
{
    switch (status)
    {
        case statusNoteOff:
        case statusNoteOn:
        case statusController:
        case statusPitchBend:
            return 3;
        case statusChannelPressure:
            return 2;
        default:
            return 0;
    }
}

// Sorts ring indices by note, stably; ascending or descending.
template <bool ascending>
void insertionSortByNote (int32_t* indices, int count, const HeldNote* ring) noexcept
{
    for (int i = 1; i < count; ++i)
    {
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

//==============================================================================
void sortHeldNotesAscending (int32_t* indices, int count, const HeldNote* ring) noexcept
{
    insertionSortByNote<true> (indices, count, ring);
}

void sortHeldNotesDescending (int32_t* indices, int count, const HeldNote* ring) noexcept
{
    insertionSortByNote<false> (indices, count, ring);
}

//==============================================================================
void ViolinEngine::handleMidi (const uint8_t* data, int size, bool standardMode, LiveState& live) noexcept
{
    if (data == nullptr || size < 1)
        return;

    const int statusByte = data[0];
    const int status = statusByte & 0xF0;
    const int length = requiredLength (status);

    // Running status (a first byte below 0x80), system messages and the
    // channel messages the instrument does not use are ignored, and so is a
    // message that is too short or carries a data byte of 0x80 or more: it
    // could not be trusted to index the 128 notes.
    if (statusByte < 0x80 || length == 0 || size < length)
        return;

    for (int i = 1; i < length; ++i)
        if (data[i] >= 0x80)
            return;

    const int32_t channel = standardMode ? 1 : (statusByte & 0x0F) + 1;
    const int32_t data1 = data[1];
    const int32_t data2 = length > 2 ? data[2] : 0;

    switch (status)
    {
        case statusNoteOn:
            if (data2 > 0)
                handleNoteOn (*this, data1, data2, channel, live);
            else
                handleNoteOff (*this, data1, 0, channel, live);
            break;

        case statusNoteOff:
            handleNoteOff (*this, data1, data2, channel, live);
            break;

        case statusController:
            handleController (*this, data1, data2, channel, live);
            break;

        case statusChannelPressure:
            handleChannelPressure (*this, data1, channel);
            break;

        case statusPitchBend:
            handlePitchBend (*this, data1, data2, channel, live);
            break;

        default:
            break;
    }
}

int32_t ViolinEngine::findHeldNote (int32_t note, int32_t channel) const noexcept
{
    // On the global channel any entry of the note matches; a member channel
    // matches its own entries and those of the global channel.
    for (int32_t i = 0; i < heldNoteCount; ++i)
    {
        const auto& held = heldNotes[i];
        if (held.note == note && (channel < 2 || held.channel == channel || held.channel < 2))
            return i;
    }

    return -1;
}

void ViolinEngine::setNoteTimbre (int32_t channel, float value) noexcept
{
    const float limited = std::clamp (value, 0.0f, 1.0f);

    for (int32_t i = 0; i < heldNoteCount; ++i)
    {
        auto& held = heldNotes[i];
        if (held.channel == channel)
        {
            held.timbre = limited;
            held.hasTimbre = true;
        }
    }
}

} // namespace tovalin
