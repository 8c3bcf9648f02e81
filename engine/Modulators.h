#pragma once

#include "engine/Random.h"
#include "engine/SlowNoise.h"

#include <cstddef>
#include <cstdint>

namespace tovalin
{

// The slow random modulations of the bow, the pitch and the vibrato, and the
// bow's random stream, which they share with the bow's white noise. Their
// draws follow a fixed order within each sample (drift, the bow and pitch
// wobble, the vibrato rate, the vibrato depth from the note stream, then the
// white noise), so the renders repeat.
struct Modulators
{
    // The modulators' lanes, in the order of their draws.
    enum Lane : std::size_t
    {
        bowDrift,     // 0.8 Hz: the bow's distance from the bridge, with "Wood + Bow Drift" only
        bowSpeedSlow, // 0.8 Hz
        bowSpeedFast, // 8 Hz
        bowForce,     // 8 Hz
        pitchSlow,    // 0.8 Hz
        pitchFast,    // 8 Hz
        vibratoRate,  // 0.8 Hz
        vibratoDepth, // 0.5 Hz, drawn from the note stream
        laneCount
    };

    void prepare (double internalRate) noexcept;

    // Every modulator back to 0; the random stream runs on.
    void reset() noexcept { noise.clear(); }

    struct Sample
    {
        float value[laneCount]; // each modulator's output (the drift's only when it was stepped)
        float white;            // the bow's white noise, -1..1
    };

    // One sample of every modulator and the white noise. Without drift its
    // modulator neither draws nor moves.
    Sample step (bool withDrift, uint32_t& noteRandom) noexcept
    {
        uint32_t draws[laneCount];
        draws[bowDrift] = withDrift ? xorshift32 (bowRandom) : 0u;
        for (std::size_t k = bowSpeedSlow; k <= vibratoRate; ++k)
            draws[k] = xorshift32 (bowRandom);
        draws[vibratoDepth] = xorshift32 (noteRandom);

        Sample sample;
        sample.white = nextBipolar (bowRandom);

        const float driftState[2] = { noise.state1[bowDrift], noise.state2[bowDrift] };
        noise.step (draws, sample.value);

        if (! withDrift)
        {
            noise.state1[bowDrift] = driftState[0];
            noise.state2[bowDrift] = driftState[1];
        }

        return sample;
    }

    // What a reset leaves as it is and playing moves on, which the engine
    // carries over a recovery.
    struct Carried
    {
        uint32_t bowRandom;
    };

    Carried carried() const noexcept { return { bowRandom }; }
    void carry (const Carried& c) noexcept { bowRandom = c.bowRandom; }

    // Inspection: the modulators' state, read-only.
    struct View
    {
        const uint32_t& bowRandom;
        const SlowNoise<laneCount>& noise;
    };

    View view() const noexcept { return { bowRandom, noise }; }

private:
    // Tests move the stream and the modulators by hand, to see that a reset
    // clears the one and keeps the other; only they define it.
    friend struct TestSetUp;

    uint32_t bowRandom = 0xC0FFEEu; // seeded by each new engine; a reset lets it run on
    SlowNoise<laneCount> noise;
};

} // namespace tovalin
