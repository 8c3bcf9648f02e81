#include "engine/OutputChain.h"

#include "engine/ViolinEngine.h"

#include <cmath>

namespace tovalin
{
namespace
{
// Direct form I biquad on one channel's states x1, x2, y1, y2.
float processShelf (const ShelfFilter& f, float* s, float x) noexcept
{
    const float y = f.b0 * x + f.b1 * s[0] + f.b2 * s[1] - f.a1 * s[2] - f.a2 * s[3];
    s[1] = s[0];
    s[0] = x;
    s[3] = s[2];
    s[2] = y;
    return y;
}

// A NaN or infinity that reached the output would otherwise stay in the
// recursive states for good. Silence the engine the way a host reset does
// (allocation-free), and clear what that reset deliberately keeps, so that
// the next note sounds again.
void recoverFromNonFinite (ViolinEngine& e) noexcept
{
    e.reset();

    for (auto& string : e.strings)
        string.pluckInput = 0.0f;

    const auto finiteOr = [] (float& value, float fallback)
    {
        if (! std::isfinite (value))
            value = fallback;
    };

    finiteOr (e.vibratoPhase, 0.0f);
    finiteOr (e.strokeTimer, 0.0f);
    finiteOr (e.boostRamp, 1.0f);
    finiteOr (e.toneOffset, 0.0f);
    finiteOr (e.outputGain, std::isfinite (e.outputGainTarget) ? e.outputGainTarget : 0.0f);
}
} // namespace

void ViolinEngine::renderBlock (float* left, float* right, int numSamples) noexcept
{
    const bool brightnessOn = materialValues[12] != 0.0f || materialValues[13] != 0.0f || materialValues[14] != 0.0f;
    const bool woodOn = params.woodTone == 1 || params.woodTone == 2;
    bool recovered = false;

    for (int i = 0; i < numSamples; ++i)
    {
        float l, r;

        if (oversampleFactor == 2)
        {
            float la, ra, lb, rb;
            renderSample (&la, &ra);
            renderSample (&lb, &rb);
            decimatePair (decimatorLeft, decimatorRight, la, lb, ra, rb, l, r);
        }
        else
        {
            renderSample (&l, &r);
        }

        outputGain = outputGain + (outputGainTarget - outputGain) * outputGainCoef;

        // DC blocker, corner about 3.8 Hz at 48 kHz.
        {
            const float yl = l - dcBlocker[0] + 0.9995f * dcBlocker[1];
            dcBlocker[0] = l;
            dcBlocker[1] = yl;
            const float yr = r - dcBlocker[2] + 0.9995f * dcBlocker[3];
            dcBlocker[2] = r;
            dcBlocker[3] = yr;
            l = yl * outputGain;
            r = yr * outputGain;
        }

        // Right after a bow start a two-pole low-pass takes over and hands back
        // to the full bandwidth as the attack envelope decays.
        {
            attackBlend = attackBlend + (attackEnvelope - attackBlend) * attackBlendCoef;
            attackEnvelope = flushTiny (attackEnvelope * attackDecay);
            const float p = attackPole;

            float* s = attackLowpass;
            s[0] = flushTiny (l + p * (s[0] - l));
            s[1] = flushTiny (s[0] + p * (s[1] - s[0]));
            l = l + attackBlend * (s[1] - l);

            s[2] = flushTiny (r + p * (s[2] - r));
            s[3] = flushTiny (s[2] + p * (s[3] - s[2]));
            r = r + attackBlend * (s[3] - r);
        }

        // Brightness: a high shelf above 3 kHz of 40 log10(b) dB; b = 1 is flat.
        if (brightnessOn)
        {
            brightnessGain = brightnessGain + (brightnessTarget - brightnessGain) * brightnessSmoothing;
            const float b = brightnessGain;
            const float bandGain = 1.4142135f * b;
            const float highGain = b * b;

            for (int c = 0; c < 2; ++c)
            {
                float& x = c == 0 ? l : r;
                auto& filter = brightnessFilter[c];
                const auto out = filter.process (x);
                const float high = x - filter.k * out.band - out.low;
                x = out.low + bandGain * out.band + highGain * high;
            }
        }

        if (materialBank.active())
        {
            const float s = materialBank.process ((l + r) * 0.5f);
            l = l + s;
            r = r + s;
        }

        if (woodOn)
        {
            const float m = (l + r) * 0.5f;
            const float difference = woodBody.process (m) - m;
            l = l + difference;
            r = r + difference;
        }

        l = processShelf (bassShelf, bassShelf.state[0], l);
        r = processShelf (bassShelf, bassShelf.state[1], r);
        l = processShelf (trebleShelf, trebleShelf.state[0], l);
        r = processShelf (trebleShelf, trebleShelf.state[1], r);

        if (params.reverb > 0.0f && roomReverb != nullptr)
            roomReverb->processSample (l, r, params.reverb);

        // Nothing non-finite may reach the host.
        if (! (std::isfinite (l) && std::isfinite (r)))
        {
            l = r = 0.0f;

            if (! recovered)
            {
                recoverFromNonFinite (*this);
                recovered = true;
            }
        }

        left[i] = softClip (l);
        right[i] = softClip (r);
    }
}

} // namespace tovalin
