#include "engine/BodyResonator.h"

#include "engine/EngineKernels.h"
#include "engine/Lanes.h"
#include "engine/Random.h"
#include "engine/StringMaterial.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{
namespace
{
struct SignatureMode
{
    float frequency, q, feedbackWeight, outputWeight;
};

// The four strong low body resonances that give the instrument its identity.
// The 540 Hz mode colours the sound but does not act back on the strings.
constexpr SignatureMode signatureModes[4] = {
    { 275.0f, 15.0f, 0.004f, 2.0f },
    { 470.0f, 30.0f, 0.03f, 1.6f },
    { 540.0f, 40.0f, 0.0f, 2.0f },
    { 405.0f, 25.0f, 0.015f, 0.4f },
};

constexpr int randomModeCount = bodyModeCount - 4;

void setModeCoefficients (BodyResonator& body, int k, float frequency, float q, double rate) noexcept
{
    const float rateF = static_cast<float> (rate);
    const float scaled = std::min (0.45f * rateF, frequency) * 6.2831855f;
    const double w = static_cast<double> (scaled) / rate;
    const double r = std::exp (-w / (2.0 * static_cast<double> (q)));
    body.modes.setMode (k, static_cast<float> (0.5 * (1.0 - r * r)), static_cast<float> (2.0 * r * std::cos (w)),
                        static_cast<float> (-r * r));
}

} // namespace

void BodyResonator::configure (double rate, uint32_t seed, const StringMaterial& material) noexcept
{
    sampleRate = rate;
    uint32_t generator = seed != 0 ? seed : 1u;

    for (int k = 0; k < 4; ++k)
    {
        const auto& mode = signatureModes[k];
        setModeCoefficients (*this, k, mode.frequency, mode.q, rate);
        feedbackWeight[k] = mode.feedbackWeight;
        leftWeight[k] = rightWeight[k] = mode.outputWeight * materialGainAt (material, mode.frequency);
    }

    // One mode per sixtieth of 250 Hz..10 kHz on a log scale, jittered within
    // its slot, with a presence bump around 2.5 kHz in both the feedback and
    // the radiated sound.
    for (int j = 0; j < randomModeCount; ++j)
    {
        const int k = 4 + j;

        const float u1 = nextUniform (generator);
        const float slot = (static_cast<float> (j) + 0.5f) + 0.8f * (u1 - 0.5f);
        const float f = static_cast<float> (std::exp (static_cast<double> (slot / 60.0f * 3.6888795f + 5.521461f)));

        const float u2 = nextUniform (generator);
        const float u3 = nextUniform (generator);
        const float qSpread = 0.75f + 0.5f * u2;
        const float feedbackSpread = 0.4f + 1.2f * u3;

        const float q = 28.0f * std::pow (f / 1000.0f, -0.15f) * qSpread;
        setModeCoefficients (*this, k, f, q, rate);

        const float z = std::log2 (f / 2500.0f) / 0.6f;
        const float bump = std::pow (10.0f, 0.05f * (8.0f * std::exp (-0.5f * z * z)));

        feedbackWeight[k] = 0.006f * std::pow (f / 300.0f, -0.5f) * bump * feedbackSpread;

        const float u4 = nextUniform (generator);
        const float amplitude = (0.3f + 1.4f * u4) * bump * materialGainAt (material, f) / 1.5811388f;

        const float u5 = nextUniform (generator);
        const float sign = u5 < 0.5f ? -1.0f : 1.0f;

        nextUniform (generator); // reserved draw: keeps the later draws where they are

        leftWeight[k] = sign * amplitude;

        const float u7 = nextUniform (generator);
        rightWeight[k] = sign * amplitude * (0.7f + 0.6f * u7);
    }

    // Fourth-order Butterworth high-pass at 300 Hz: two sections with
    // damping 2 cos(pi/8) and 2 cos(3 pi/8).
    lowCut[0].design (300.0, 1.8477458, rate);
    lowCut[1].design (300.0, 0.7653452, rate);

    clear();
}

void BodyResonator::clear() noexcept
{
    modes.clear();

    std::fill (&lowCutState[0][0], &lowCutState[0][0] + 8, 0.0f);

    bodyFeedback = 0.0f;
    memo.foundSilent = true;
}

bool BodyResonator::silent() noexcept
{
    if (memo.foundSilent)
        return true;

    bool lowCutAtRest = true;
    for (const auto& section : lowCutState)
        for (const float state : section)
            lowCutAtRest = lowCutAtRest && state == 0.0f;

    memo.foundSilent = lowCutAtRest && bodyFeedback == 0.0f && modes.silent();
    return memo.foundSilent;
}

void BodyResonator::process (float bodyIn, float& left, float& right, const EngineKernels* kernels) noexcept
{
    float sums[3];
    kernelsOrPortable (kernels).bodyModes (modes, feedbackWeight, leftWeight, rightWeight, bodyIn, sums);

    bodyFeedback = sums[0];
    memo.foundSilent = false;

    // Both channels through both sections (StateVariableFilter::highPass), as
    // the first two lanes of one vector; a section's states lie as s1 left,
    // s1 right, s2 left, s2 right.
    using Float4 = lanes::Native::Float4;
    Float4 x = Float4::values (sums[1], sums[2], 0.0f, 0.0f);

    for (int j = 0; j < 2; ++j)
    {
        Float4 s1 = Float4::load (lowCutState[j]);
        Float4 s2 = upperPair (s1);
        x = lowCut[j].highPass (x, s1, s2);
        lowerPairs (s1, s2).store (lowCutState[j]);
    }

    left = x.lane<0>();
    right = x.lane<1>();
}

} // namespace tovalin
