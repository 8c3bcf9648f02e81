#include "engine/BodyResonator.h"

#include "engine/Random.h"
#include "engine/ResonatorMode.h"
#include "engine/StringMaterial.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/Simd.h"

namespace tovalin
{
namespace
{
constexpr double pi = 3.141592653589793;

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
    body.a0[k] = static_cast<float> (0.5 * (1.0 - r * r));
    body.b1[k] = static_cast<float> (2.0 * r * std::cos (w));
    body.b2[k] = static_cast<float> (-r * r);
}

void designLowCut (SvfSection& section, double g, double k) noexcept
{
    const double a1 = 1.0 / ((g + k) * g + 1.0);
    section.a1 = static_cast<float> (a1);
    section.a2 = static_cast<float> (g * a1);
    section.a3 = static_cast<float> (g * g * a1);
    section.k = static_cast<float> (k);
}

} // namespace

void BodyResonator::configure (double rate, uint32_t seed, const float* materialValues) noexcept
{
    sampleRate = rate;
    uint32_t generator = seed != 0 ? seed : 1u;

    for (int k = 0; k < 4; ++k)
    {
        const auto& mode = signatureModes[k];
        setModeCoefficients (*this, k, mode.frequency, mode.q, rate);
        feedbackWeight[k] = mode.feedbackWeight;
        leftWeight[k] = rightWeight[k] = mode.outputWeight * materialGainAt (materialValues, mode.frequency);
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
        const float amplitude = (0.3f + 1.4f * u4) * bump * materialGainAt (materialValues, f) / 1.5811388f;

        const float u5 = nextUniform (generator);
        const float sign = u5 < 0.5f ? -1.0f : 1.0f;

        nextUniform (generator); // reserved draw: keeps the later draws where they are

        leftWeight[k] = sign * amplitude;

        const float u7 = nextUniform (generator);
        rightWeight[k] = sign * amplitude * (0.7f + 0.6f * u7);
    }

    // Fourth-order Butterworth high-pass at 300 Hz: two sections with
    // damping 2 cos(pi/8) and 2 cos(3 pi/8).
    const double fc = std::min (0.45 * rate, 300.0);
    const double g = std::tan (pi * fc / rate);

    for (auto* sections : { lowCutLeft, lowCutRight })
    {
        designLowCut (sections[0], g, 1.8477458);
        designLowCut (sections[1], g, 0.7653452);
    }

    clear();
}

void BodyResonator::clear() noexcept
{
    std::fill (std::begin (x1), std::end (x1), 0.0f);
    std::fill (std::begin (x2), std::end (x2), 0.0f);
    std::fill (std::begin (y1), std::end (y1), 0.0f);
    std::fill (std::begin (y2), std::end (y2), 0.0f);

    for (auto* sections : { lowCutLeft, lowCutRight })
        for (int i = 0; i < 2; ++i)
            sections[i].s1 = sections[i].s2 = 0.0f;

    bodyFeedback = 0.0f;
}

void BodyResonator::process (float bodyIn, float& left, float& right) noexcept
{
    // The mode updates are independent of each other and vectorise. The three
    // weighted sums each run in mode order; they are independent of each
    // other, so with SSE they share one vector (feedback, left, right, unused)
    // that adds mode k's three products in one step: every lane does exactly
    // the scalar sum's additions, in the scalar sum's order.
    float fb = 0.0f, sumLeft = 0.0f, sumRight = 0.0f;

#if QUILLMERE_SSE2
    static_assert (bodyModeCount % 4 == 0, "modes are updated four at a time");
    const __m128 input = _mm_set1_ps (bodyIn);
    __m128 sums = _mm_setzero_ps();

    for (int k = 0; k < bodyModeCount; k += 4)
    {
        const __m128 previous = _mm_loadu_ps (y1 + k);
        const __m128 v = _mm_add_ps (_mm_add_ps (_mm_mul_ps (_mm_loadu_ps (a0 + k), _mm_sub_ps (input, _mm_loadu_ps (x2 + k))),
                                                 _mm_mul_ps (_mm_loadu_ps (b1 + k), previous)),
                                     _mm_mul_ps (_mm_loadu_ps (b2 + k), _mm_loadu_ps (y2 + k)));
        _mm_storeu_ps (x2 + k, _mm_loadu_ps (x1 + k));
        _mm_storeu_ps (x1 + k, input);

        storeFourModeOutputs (v, previous, y1 + k, y2 + k);

        __m128 f = _mm_mul_ps (_mm_loadu_ps (feedbackWeight + k), v);
        __m128 l = _mm_mul_ps (_mm_loadu_ps (leftWeight + k), v);
        __m128 r = _mm_mul_ps (_mm_loadu_ps (rightWeight + k), v);
        __m128 unused = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS (f, l, r, unused); // now one row per mode: (feedback, left, right, 0)

        sums = _mm_add_ps (sums, f);
        sums = _mm_add_ps (sums, l);
        sums = _mm_add_ps (sums, r);
        sums = _mm_add_ps (sums, unused);
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, sums);
    fb = lanes[0];
    sumLeft = lanes[1];
    sumRight = lanes[2];
#else
    for (int k = 0; k < bodyModeCount; ++k)
    {
        const float v = a0[k] * (bodyIn - x2[k]) + b1[k] * y1[k] + b2[k] * y2[k];
        x2[k] = x1[k];
        x1[k] = bodyIn;
        storeModeOutput (v, y1[k], y2[k]);
        fb += feedbackWeight[k] * v;
        sumLeft += leftWeight[k] * v;
        sumRight += rightWeight[k] * v;
    }
#endif

    bodyFeedback = fb;

    left = runHighPass (lowCutLeft[1], runHighPass (lowCutLeft[0], sumLeft));
    right = runHighPass (lowCutRight[1], runHighPass (lowCutRight[0], sumRight));
}

} // namespace tovalin
