/*
 * Sets the vibrato's envelope coefficients. prepare fixes the release pole from the internal rate.
 * startStroke draws three values from the note stream to vary each stroke's delay, level and rate
 * factor, and sets the attack pole that advance uses while the stroke is active.
 */
#include "engine/Vibrato.h"

#include "engine/Random.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{

void Vibrato::prepare (double rate) noexcept
{
    internalRate = rate;
    // One-pole coefficient with a 0.15 s time constant at the internal rate.
    releasePole = static_cast<float> (1.0 - std::exp (-1.0 / (0.15 * rate)));
}

void Vibrato::startStroke (bool legato, float delaySeconds, double time, uint32_t& noteRandom) noexcept
{
    const uint32_t r1 = xorshift32 (noteRandom);
    const uint32_t r2 = xorshift32 (noteRandom);
    const uint32_t r3 = xorshift32 (noteRandom);

    // The delay varies by up to a quarter either way from stroke to stroke.
    const float delay = std::max (delaySeconds, 0.0f) * (1.0f + 0.25f * (2.0f * uniformFrom (r3) - 1.0f));

    // A vibrato still audible after a legato note, an active stroke or a release under 0.3 s ago
    // carries on.
    const bool continuing = stroke.envelope[1] > 0.05f && (legato || stroke.active || time - stroke.releaseTime < 0.3);

    // For example, a delay of 0.34 s gives a tau of 0.1 s, raised to 0.12 s when carrying on.
    const float tau = std::max (delay / 3.4f, continuing ? 0.12f : 0.02f);
    stroke.attackPole = static_cast<float> (1.0 - std::exp (-1.0 / (static_cast<double> (tau) * internalRate)));

    if (continuing)
    {
        stroke.start = 0.0f;
        stroke.envelope[0] *= 0.35f;
        stroke.envelope[1] *= 0.35f;
    }
    else
    {
        stroke.start = delay / 2.0f;
        stroke.envelope[0] = 0.0f;
        stroke.envelope[1] = 0.0f;
    }

    // The swell waits for the rise, about 3.4 time constants after start.
    stroke.swellStart = stroke.start + 3.4f * tau;
    stroke.level = 1.0f + 0.3f * (2.0f * uniformFrom (r1) - 1.0f);
    stroke.rateFactor = 1.0f + 0.05f * bipolarFrom (r2);

    stroke.active = true;
    // start and swellStart count from this restart.
    strokeTimer = 0.0f;
}

} // namespace tovalin
