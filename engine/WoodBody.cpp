#include "engine/WoodBody.h"

#include "engine/EngineKernels.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{
namespace
{
constexpr double twoPi = 6.283185307179586;
} // namespace

// Mode frequencies of the wood body, Hz, in no particular order. The first ten
// are the voicing's principal resonances. The other ninety fill
// the density profile of a violin corpus: 8 modes below 250 Hz, 23 from 250 to
// 500 Hz (the crowded air and corpus region), 19 up to 1 kHz, 18 up to 2 kHz,
// 26 up to 4 kHz (the bridge hill) and 6 above, within 183.5..4689.9 Hz. Within
// each band they sit at evenly spaced log-frequency slots, each moved by up to
// a third of a slot, rounded to 0.1 Hz; jitter and order come from a fixed
// xorshift32 sequence (seed 0x57D0B0D1), drawn once and frozen here.
const float woodModeFrequency[woodModeCount] = {
    986.7f, 4240.9f, 290.7f, 4215.4f, 507.5f, 735.2f, 2819.8f, 701.5f, 1118.7f, 197.3f,
    347.4f, 202.9f, 1713.2f, 2279.2f, 542.3f, 1364.2f, 446.1f, 3168.2f, 2333.6f, 1245.7f,
    3342.2f, 1782.3f, 3073.1f, 384.7f, 2520.4f, 329.1f, 1679.6f, 2141.6f, 1292.9f, 587.6f,
    212.8f, 477.3f, 313.4f, 1010.9f, 1216.9f, 3856.1f, 1421.7f, 2826.7f, 654.1f, 518.9f,
    1458.0f, 819.1f, 671.3f, 225.1f, 368.4f, 2931.8f, 457.4f, 927.9f, 553.7f, 3622.4f,
    254.3f, 1969.4f, 1870.8f, 1114.7f, 396.5f, 285.3f, 4033.2f, 3552.9f, 183.5f, 3016.3f,
    271.2f, 357.7f, 261.7f, 1609.6f, 235.7f, 335.4f, 494.8f, 2749.9f, 4293.1f, 971.9f,
    745.4f, 277.2f, 404.9f, 307.0f, 776.8f, 892.1f, 295.2f, 844.4f, 3708.4f, 421.5f,
    2189.5f, 2378.9f, 2686.4f, 195.9f, 1069.0f, 704.1f, 4689.9f, 2080.1f, 3454.1f, 1518.6f,
    1154.2f, 2042.6f, 607.9f, 2618.0f, 3948.9f, 2451.0f, 3262.4f, 4431.1f, 242.6f, 433.5f,
};

// Polarity of each mode's contribution, fifty of each: the modes radiate in
// and out of phase as a real plate does, so their sum neither piles up nor
// cancels between neighbours. Beyond the first ten, a fixed shuffle of the
// same xorshift32 sequence.
const float woodModeSign[woodModeCount] = {
    +1, +1, -1, -1, +1, +1, -1, +1, -1, +1, +1, +1, +1, +1, +1, -1, -1, +1, -1, -1, -1, -1, +1, +1, +1,
    -1, +1, +1, +1, -1, +1, +1, -1, -1, +1, -1, -1, +1, +1, +1, +1, +1, -1, +1, +1, -1, -1, -1, +1, +1,
    -1, +1, -1, -1, -1, -1, +1, +1, -1, +1, +1, +1, +1, -1, +1, -1, -1, -1, +1, -1, +1, -1, +1, -1, -1,
    -1, +1, -1, -1, -1, +1, -1, -1, -1, -1, -1, -1, -1, +1, +1, -1, +1, -1, +1, +1, -1, -1, -1, +1, +1,
};

void WoodBody::configure (double rate) noexcept
{
    for (int k = 0; k < woodModeCount; ++k)
    {
        const float f = woodModeFrequency[k];
        const double w = std::min (0.45 * rate, static_cast<double> (f)) * twoPi / rate;
        const double r = std::exp (-w / 80.0); // Q 40 for every mode

        // Higher modes radiate less: weight 0.8 at 1 kHz, 0.4 at 4 kHz.
        const float weight = 0.8f * woodModeSign[k] / std::sqrt (f / 1000.0f);

        modes.setMode (k, static_cast<float> (0.5 * (1.0 - r * r) * static_cast<double> (weight)),
                       static_cast<float> (2.0 * r * std::cos (w)), static_cast<float> (-r * r));
    }

    lowpassCoef = static_cast<float> (1.0 - std::exp (-twoPi * 4500.0 / rate));
    clear();
}

void WoodBody::clear() noexcept
{
    modes.clear();
    lowpass1 = lowpass2 = 0.0f;
}

void WoodBody::processBlock (const float* m, float* out, int n, const EngineKernels* kernels) noexcept
{
    if (allZero (m, n) && silent())
    {
        modes.restWith (m, out, n);
        return;
    }

    kernelsOrPortable (kernels).woodModes (modes, m, out, n);

    // Below the 4.5 kHz corner the mono signal is cut to a fifth and the modes
    // take its place; above it the signal passes whole. (The low-pass runs in
    // locals, which the output cannot alias, so that it stays in registers.)
    float l1 = lowpass1, l2 = lowpass2;
    const float coefficient = lowpassCoef;

    for (int i = 0; i < n; ++i)
    {
        l1 = l1 + (m[i] - l1) * coefficient;
        l2 = l2 + (l1 - l2) * coefficient;
        out[i] = (m[i] - l2) * 0.8f + (0.19999999f * m[i] + 0.8f * out[i]);
    }

    lowpass1 = l1;
    lowpass2 = l2;
}

} // namespace tovalin
