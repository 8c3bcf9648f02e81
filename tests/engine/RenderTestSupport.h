#pragma once

#include "engine/EngineTestSupport.h"
#include "engine/TestSetUp.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#endif

namespace tovalin::test
{

// Flush-to-zero and denormals-are-zero for the scope, as the audio callback
// sets them around every block.
struct ScopedFlushToZero
{
#if defined(__SSE__) || defined(__x86_64__)
    ScopedFlushToZero() : previous (_mm_getcsr()) { _mm_setcsr (previous | 0x8040u); }
    ~ScopedFlushToZero() { _mm_setcsr (previous); }
    unsigned int previous;
#endif
};

// Appends a held note to the engine's ring the way note handling leaves it.
inline HeldNote& holdNote (ViolinEngine& e, int note, int stringIndex, float velocity, bool sounding = true)
{
    NoteRing& ring = TestSetUp::of (e).notes.ring;
    HeldNote& n = ring.notes[ring.count++];
    n = HeldNote();
    n.note = note;
    n.stringIndex = stringIndex;
    n.velocity = velocity;
    n.sounding = sounding;
    n.onTime = e.view().time;
    return n;
}

// Puts a finger on string i so that it sounds at hz.
inline void stopString (ViolinEngine& e, int i, float hz)
{
    auto& v = TestSetUp::of (e).strings.voices[i];
    v.logFrequency = v.targetLogFrequency = std::log (hz);
    v.fingerStop = v.targetFingerStop = 100.0f;
}

// An engine played through raw MIDI bytes, as the processor forwards them.
struct Player
{
    EnginePointer engine;
    std::unique_ptr<LiveState> live = std::make_unique<LiveState>();

    explicit Player (const ParameterSnapshot& p = {}) : engine (preparedEngine (48000.0, p)) {}

    void send (uint8_t status, int note, int velocity)
    {
        const uint8_t bytes[3] = { status, static_cast<uint8_t> (note), static_cast<uint8_t> (velocity) };
        engine->handleMidi (bytes, 3, false, *live);
    }

    void noteOn (int note, int velocity = 100) { send (0x90, note, velocity); }
    void noteOff (int note) { send (0x80, note, 64); }
};

struct StereoBuffer
{
    std::vector<float> left, right;
};

inline StereoBuffer render (ViolinEngine& e, int numSamples)
{
    StereoBuffer out { std::vector<float> (static_cast<size_t> (numSamples)),
                       std::vector<float> (static_cast<size_t> (numSamples)) };
    e.renderBlock (out.left.data(), out.right.data(), numSamples);
    return out;
}

inline void renderInternal (ViolinEngine& e, int numSamples)
{
    float l, r;
    for (int i = 0; i < numSamples; ++i)
        e.renderSample (&l, &r);
}

inline float cents (double ratio) { return static_cast<float> (1200.0 * std::log2 (ratio)); }

} // namespace tovalin::test
