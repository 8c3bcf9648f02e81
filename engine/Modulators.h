#pragma once

#include "engine/SlowNoise.h"

#include <cstdint>

namespace tovalin
{

// The slow random modulations of the bow, the pitch and the vibrato, and the
// bow's random stream, which they share with the bow's white noise. Their
// draws follow a fixed order within each sample (drift, the bow and pitch
// wobble, the vibrato rate, then the white noise), so the renders repeat.
struct Modulators
{
    uint32_t bowRandom = 0xC0FFEEu; // seeded by each new engine; a reset lets it run on

    SlowNoise bowSpeedSlow; // 0.8 Hz
    SlowNoise pitchSlow;    // 0.8 Hz
    SlowNoise vibratoRate;  // 0.8 Hz
    SlowNoise bowSpeedFast; // 8 Hz
    SlowNoise bowForce;     // 8 Hz
    SlowNoise pitchFast;    // 8 Hz
    SlowNoise bowDrift;     // 0.8 Hz: the bow's distance from the bridge, with "Wood + Bow Drift" only
    SlowNoise vibratoDepth; // 0.5 Hz, drawn from the note stream

    void prepare (double internalRate) noexcept;

    // Every modulator back to 0; the random stream runs on.
    void reset() noexcept;

    struct BowWobble
    {
        float speedSlow, speedFast, force, pitchSlow, pitchFast;
    };

    float stepBowDrift() noexcept { return bowDrift.step (bowRandom); }
    BowWobble stepBowWobble() noexcept
    {
        BowWobble wobble;
        wobble.speedSlow = bowSpeedSlow.step (bowRandom);
        wobble.speedFast = bowSpeedFast.step (bowRandom);
        wobble.force = bowForce.step (bowRandom);
        wobble.pitchSlow = pitchSlow.step (bowRandom);
        wobble.pitchFast = pitchFast.step (bowRandom);
        return wobble;
    }
    float stepVibratoRate() noexcept { return vibratoRate.step (bowRandom); }
    float stepVibratoDepth (uint32_t& noteRandom) noexcept { return vibratoDepth.step (noteRandom); }

    // The bow's white noise, -1..1.
    float white() noexcept { return nextBipolar (bowRandom); }
};

} // namespace tovalin
