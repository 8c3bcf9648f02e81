#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tovalin
{

// next - floor (next): the vibrato's phase wrapped back into [0, 1). The phase
// lies in [0, 1) and grows by much less than 1 per sample, so next nearly
// always lies in (0, 2), where the fraction is next itself or next - 1 (both
// exact, as with floor). Anything else (zero, a negative or huge step, NaN)
// takes floor itself. Skipping floor's conversions keeps them off the chain
// that carries the phase from one sample to the next.
inline float wrapPhase (float next) noexcept
{
    if (next > 0.0f && next < 1.0f)
        return next;

    if (next >= 1.0f && next < 2.0f)
        return next - 1.0f;

    return next - std::floor (next);
}

// The left hand's vibrato: a parabolic sine whose envelope each bow stroke
// starts after the vibrato delay, swells a little, carries on into a legato
// note and fades when the bow is released. Runs at the internal rate.
struct Vibrato
{
    // What a reset puts back: no stroke's vibrato.
    struct Stroke
    {
        float envelope[2] = {};   // the two envelope stages
        float attackPole = 0.0f;  // envelope coefficient while active
        float start = 0.0f;       // stroke time from which the envelope rises
        float swellStart = 0.0f;  // stroke time at which the 20 % swell begins
        float level = 1.0f;       // level the envelope rises to
        float rateFactor = 1.0f;  // this stroke's factor on the rate
        double releaseTime = -10.0; // engine time of the last release of the bow
        bool active = false;
    };

    void prepare (double rate) noexcept;
    void reset() noexcept { stroke = Stroke(); }

    // A new stroke (or a legato note): the delay and the stroke's level and
    // rate vary a little from stroke to stroke (three draws from the note
    // stream); a vibrato still going carries on instead of starting over.
    void startStroke (bool legato, float delaySeconds, double time, uint32_t& noteRandom) noexcept;

    // The bow left the last note: the envelope fades with the release pole.
    void release (double time) noexcept
    {
        stroke.active = false;
        stroke.releaseTime = time;
    }

    void stop() noexcept { stroke.active = false; }

    // One internal sample; returns the pitch offset in cents (at most 38).
    // rateWobble and depthWobble are the slow modulators of the rate and the
    // depth; modWheelDepth is the depth that the mod wheel adds. Inline: it
    // runs every sample.
    float step (float dt, float rateWobble, float depthWobble, float modWheelDepth, float depth, float rateHz) noexcept
    {
        advance (dt, rateWobble, rateHz);
        return cents (depthWobble, modWheelDepth, depth);
    }

    // The two halves of a step: the envelope and the phase move on, then the
    // pitch offset follows from them alone. A sample whose strings ignore the
    // offset runs only the first.
    void advance (float dt, float rateWobble, float rateHz) noexcept;
    float cents (float depthWobble, float modWheelDepth, float depth) const noexcept;

    // What a reset leaves as it is and playing moves on, which the engine
    // carries over a recovery.
    struct Carried
    {
        float phase, strokeTimer;
    };

    Carried carried() const noexcept { return { phase, strokeTimer }; }

    void carry (const Carried& c) noexcept
    {
        phase = c.phase;
        strokeTimer = c.strokeTimer;
    }

    // After a non-finite output: the phase and the stroke timer, which a
    // reset keeps, start again from 0 when they are no longer finite.
    void recover() noexcept
    {
        if (! std::isfinite (phase))
            phase = 0.0f;
        if (! std::isfinite (strokeTimer))
            strokeTimer = 0.0f;
    }

    // Inspection: the vibrato's state, read-only.
    struct View
    {
        const Stroke& stroke;
        const float& phase;
        const float& strokeTimer;
    };

    View view() const noexcept { return { stroke, phase, strokeTimer }; }

private:
    // Tests start the vibrato from envelopes, phases and timers that playing
    // reaches only by long runs or by chance; only they define it.
    friend struct TestSetUp;

    Stroke stroke;
    float phase = 0.0f;       // 0..1; runs on through a reset
    float strokeTimer = 0.0f; // seconds since the stroke began; runs on through a reset

    float releasePole = 0.0f; // envelope coefficient while not active
    double internalRate = 0.0;
};

inline void Vibrato::advance (float dt, float rateWobble, float rateHz) noexcept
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
}

inline float Vibrato::cents (float depthWobble, float modWheelDepth, float depth) const noexcept
{
    const float envelope = stroke.envelope[1];
    const float amount = std::min (modWheelDepth + envelope * depth * std::max (1.0f + 0.12f * depthWobble, 0.0f), 1.0f);

    // A parabolic sine of the phase, at most 38 cents at full depth.
    const float x = phase < 0.5f ? phase : phase - 1.0f;
    const float y = 8.0f * x - 16.0f * x * std::fabs (x);
    const float z = y + 0.225f * (y * std::fabs (y) - y);
    return 38.0f * z * amount;
}

} // namespace tovalin
