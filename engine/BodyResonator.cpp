#include "engine/BodyResonator.h"

#include "engine/EngineKernels.h"

#include "engine/Random.h"
#include "engine/StringMaterial.h"

#include <algorithm>
#include <cmath>

#include "engine/Simd.h"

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

    if (kernels != nullptr && kernels->bodyModes != nullptr)
    {
        kernels->bodyModes (modes, feedbackWeight, leftWeight, rightWeight, bodyIn, sums);
    }
    else
    {
        ThreeWeightedSums portable (feedbackWeight, leftWeight, rightWeight);
        modes.step (bodyIn, portable);
        sums[0] = portable.sum0;
        sums[1] = portable.sum1;
        sums[2] = portable.sum2;
    }

    bodyFeedback = sums[0];
    memo.foundSilent = false;

    // Each channel through both sections (StateVariableFilter::highPass).
#if QUILLMERE_SSE2
    __m128 x = _mm_setr_ps (sums[1], sums[2], 0.0f, 0.0f);
    const __m128 tiny = _mm_set1_ps (1.0e-15f);
    const __m128 signMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF));
    const auto flush = [&] (__m128 v) noexcept { return _mm_andnot_ps (_mm_cmplt_ps (_mm_and_ps (v, signMask), tiny), v); };

    for (int j = 0; j < 2; ++j)
    {
        const auto& f = lowCut[j];
        const __m128 a1 = _mm_set1_ps (f.a1), a2 = _mm_set1_ps (f.a2), a3 = _mm_set1_ps (f.a3), k = _mm_set1_ps (f.k);
        const __m128 s1 = _mm_load_ps (lowCutState[j]);
        const __m128 s2 = _mm_movehl_ps (s1, s1);

        const __m128 d = _mm_sub_ps (x, s2);
        const __m128 band = _mm_add_ps (_mm_mul_ps (a1, s1), _mm_mul_ps (a2, d));
        const __m128 low = _mm_add_ps (_mm_add_ps (s2, _mm_mul_ps (a2, s1)), _mm_mul_ps (a3, d));
        const __m128 two = _mm_set1_ps (2.0f);
        _mm_store_ps (lowCutState[j], _mm_movelh_ps (flush (_mm_sub_ps (_mm_mul_ps (two, band), s1)),
                                                     flush (_mm_sub_ps (_mm_mul_ps (two, low), s2))));
        x = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (k, band)), low);
    }

    left = _mm_cvtss_f32 (x);
    right = _mm_cvtss_f32 (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
#else
    float out[2] = { sums[1], sums[2] };

    for (int j = 0; j < 2; ++j)
    {
        const auto& f = lowCut[j];
        float* state = lowCutState[j];

        for (int c = 0; c < 2; ++c)
        {
            const float x = out[c], s1 = state[c], s2 = state[2 + c];
            const float d = x - s2;
            const float band = f.a1 * s1 + f.a2 * d;
            const float low = s2 + f.a2 * s1 + f.a3 * d;
            state[c] = flushTiny (2.0f * band - s1);
            state[2 + c] = flushTiny (2.0f * low - s2);
            out[c] = x - f.k * band - low;
        }
    }

    left = out[0];
    right = out[1];
#endif
}

} // namespace tovalin
