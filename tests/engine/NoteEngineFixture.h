#pragma once

#include "engine/TestSetUp.h"
#include "engine/ViolinEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

namespace tovalin::testing
{

// A freshly prepared engine at 48 kHz (internal rate 96 kHz) with its strings
// tuned, fed raw MIDI bytes the way the processor forwards them. Rendering is
// not involved: tests move the clock by hand between messages.
struct NoteEngine
{
    EnginePointer engine { createEngine (48000.0) };
    std::unique_ptr<LiveState> live = std::make_unique<LiveState>();
    bool standardMode = false;

    NoteEngine() { configure ([] (ParameterSnapshot&) {}); }

    explicit NoteEngine (const std::function<void (ParameterSnapshot&)>& change) { configure (change); }

    void configure (const std::function<void (ParameterSnapshot&)>& change)
    {
        ParameterSnapshot p = view().params;
        change (p);
        engine->setParameters (p);
    }

    void send (std::initializer_list<int> bytes)
    {
        uint8_t buffer[8] = {};
        int size = 0;
        for (int b : bytes)
            buffer[size++] = static_cast<uint8_t> (b);
        engine->handleMidi (buffer, size, standardMode, *live);
    }

    void noteOn (int note, int velocity = 100, int channel = 1) { send ({ 0x90 | (channel - 1), note, velocity }); }
    void noteOff (int note, int velocity = 64, int channel = 1) { send ({ 0x80 | (channel - 1), note, velocity }); }
    void controller (int number, int value, int channel = 1) { send ({ 0xB0 | (channel - 1), number, value }); }
    void pitchBend (int lsb, int msb, int channel = 1) { send ({ 0xE0 | (channel - 1), lsb, msb }); }
    void channelPressure (int value, int channel = 1) { send ({ 0xD0 | (channel - 1), value }); }

    // The engine's state, read-only, and writable to set a situation up.
    ViolinEngine::View view() const { return engine->view(); }
    TestSetUp::EngineState setUp() { return TestSetUp::of (*engine); }

    void advance (double seconds) { setUp().time += seconds; }

    // The vibrato of a new (or legato) stroke, as note handling starts it.
    void startVibratoStroke (bool legato)
    {
        TestSetUp::vibrato (*engine).startStroke (legato, view().params.vibratoDelay, view().time, setUp().noteRandom);
    }

    // A string's voice set to a note, as note handling plans it.
    void planOnString (const HeldNote& note, bool legato)
    {
        TestSetUp::strings (*engine).planNote (note, legato, view().params.a4, view().params.glideMs, setUp().noteRandom);
    }

    bool noteBit (int note) const { return ((live->heldNoteBits[note / 64].load() >> (note % 64)) & 1u) != 0; }

    // The entry of a held note, or null.
    const HeldNote* held (int note, int channel = 1) const
    {
        const NoteRing& ring = view().notes.ring;
        const int32_t i = ring.find (note, channel);
        return i >= 0 ? &ring.notes[i] : nullptr;
    }

    float frequencyOf (int note) const { return view().params.a4 * std::exp2 (static_cast<float> (note - 69) / 12.0f); }
};

// How many xorshift steps lead from one generator state to another (-1 if more than 32).
inline int drawsBetween (uint32_t before, uint32_t after)
{
    for (int n = 0; n <= 32; ++n)
    {
        if (before == after)
            return n;
        xorshift32 (before);
    }
    return -1;
}

} // namespace tovalin::testing
