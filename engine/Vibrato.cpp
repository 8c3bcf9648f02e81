#include "engine/Vibrato.h"

#include "engine/Random.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{

void Vibrato::prepare (double rate) noexcept
{
    internalRate = rate;
    releasePole = static_cast<float> (1.0 - std::exp (-1.0 / (0.15 * rate)));
}

void Vibrato::startStroke (bool legato, float delaySeconds, double time, uint32_t& noteRandom) noexcept
{
    const uint32_t r1 = xorshift32 (noteRandom);
    const uint32_t r2 = xorshift32 (noteRandom);
    const uint32_t r3 = xorshift32 (noteRandom);

    // The delay varies by up to a quarter either way from stroke to stroke.
    const float delay = std::max (delaySeconds, 0.0f) * (1.0f + 0.25f * (2.0f * uniformFrom (r3) - 1.0f));

    const bool continuing = stroke.envelope[1] > 0.05f && (legato || stroke.active || time - stroke.releaseTime < 0.3);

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

    stroke.swellStart = stroke.start + 3.4f * tau;
    stroke.level = 1.0f + 0.3f * (2.0f * uniformFrom (r1) - 1.0f);
    stroke.rateFactor = 1.0f + 0.05f * bipolarFrom (r2);

    stroke.active = true;
    strokeTimer = 0.0f;
}

float Vibrato::step (float dt, float rateWobble, float depthWobble, float modWheelDepth, float depth, float rateHz) noexcept
{
    strokeTimer += dt;

    if (! stroke.active && stroke.envelope[0] == 0.0f && stroke.envelope[1] == 0.0f)
    {
        // A faded envelope: the release step below would take both stages
        // from 0 to +0 (the release pole is finite), and the threshold would
        // set them to +0 anyway.
        stroke.envelope[0] = stroke.envelope[1] = 0.0f;
    }
    else
    {
        const float c = stroke.active ? stroke.attackPole : releasePole;
        float target = 0.0f;

        if (stroke.active && strokeTimer >= stroke.start)
        {
            const float x = std::clamp (strokeTimer - stroke.swellStart, 0.0f, 1.0f);
            target = (1.0f + 0.2f * (x * x) * (3.0f - 2.0f * x)) * stroke.level;
        }

        stroke.envelope[0] += c * (target - stroke.envelope[0]);
        stroke.envelope[1] += c * (stroke.envelope[0] - stroke.envelope[1]);

        if (! stroke.active && stroke.envelope[0] < 0.03f && stroke.envelope[1] < 0.03f)
            stroke.envelope[0] = stroke.envelope[1] = 0.0f;
    }

    const float envelope = stroke.envelope[1];

    // The vibrato runs up to 10 % slow while its envelope is still low. An
    // envelope of 0 over any level that is not NaN gives a share of 0 (the
    // level is at least 0.05), so the division waits for an envelope.
    {
        const float level = std::max (stroke.level, 0.05f);
        const float share = envelope == 0.0f && ! std::isnan (level) ? 0.0f : std::min (envelope / level, 1.0f);
        const float settle = 1.0f - 0.1f * (1.0f - share);
        const float next = phase + settle * (1.0f + 0.1f * rateWobble) * rateHz * stroke.rateFactor * dt;
        phase = wrapPhase (next);
    }

    const float amount = std::min (modWheelDepth + envelope * depth * std::max (1.0f + 0.12f * depthWobble, 0.0f), 1.0f);

    // A parabolic sine of the phase, at most 38 cents at full depth.
    const float x = phase < 0.5f ? phase : phase - 1.0f;
    const float y = 8.0f * x - 16.0f * x * std::fabs (x);
    const float z = y + 0.225f * (y * std::fabs (y) - y);
    return 38.0f * z * amount;
}

} // namespace tovalin
