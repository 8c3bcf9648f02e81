/*
 * Sets each of the eight modulator lanes to its rate at the engine's internal sample rate, once
 * before stepping.
 */
#include "engine/Modulators.h"

namespace tovalin
{

void Modulators::prepare (double internalRate) noexcept
{
    // The first argument is the lane's index in Modulators::Lane.
    noise.configure (bowDrift, 0.8, internalRate);
    noise.configure (bowSpeedSlow, 0.8, internalRate);
    noise.configure (bowSpeedFast, 8.0, internalRate);
    noise.configure (bowForce, 8.0, internalRate);
    noise.configure (pitchSlow, 0.8, internalRate);
    noise.configure (pitchFast, 8.0, internalRate);
    noise.configure (vibratoRate, 0.8, internalRate);
    noise.configure (vibratoDepth, 0.5, internalRate);
}

} // namespace tovalin
