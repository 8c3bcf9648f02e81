#include "engine/MaterialResonanceBank.h"

#include "engine/EngineKernels.h"

#include "engine/Random.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace tovalin
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr int fitGridSize = 1024;
constexpr int fitPasses = 6;

using Complex = std::complex<double>;

struct ModeDesign
{
    float frequency[materialModeCapacity];
    float q[materialModeCapacity];
    float gain[materialModeCapacity];
};

// Band-pass coefficients of mode j from its frequency, quality and gain, in
// single precision like the per-sample arithmetic that uses them.
void setModeCoefficients (MaterialResonanceBank& bank, int j, const ModeDesign& design, float rateF) noexcept
{
    const float w = std::min (0.45f * rateF, design.frequency[j]) * 6.2831855f / rateF;
    const float r = std::exp (-w / (2.0f * design.q[j]));
    bank.modes.setMode (j, 0.5f * (1.0f - r * r) * design.gain[j], 2.0f * r * std::cos (w), -(r * r));
}

// The response of one correction high-pass, gain (1 - z) / (1 - pole z) with z
// the unit delay, scaled by its weight.
Complex correctionResponse (const CorrectionFilter& filter, Complex z) noexcept
{
    const double scale = static_cast<double> (filter.gain) * static_cast<double> (filter.weight);
    return scale * (1.0 - z) / (1.0 - static_cast<double> (filter.pole) * z);
}
} // namespace

std::complex<double> filterResponseMagnitude (const MaterialResonanceBank& bank, float frequency, double rate) noexcept
{
    const Complex z = std::polar (1.0, -twoPi * static_cast<double> (frequency) / rate);
    return 1.0 - correctionResponse (bank.dryCut, z) + correctionResponse (bank.dryRestore, z);
}

void MaterialResonanceBank::configure (double rate, uint32_t seed, const StringMaterial& material) noexcept
{
    modes.removeModes();

    const float rateF = static_cast<float> (rate);
    const float fLow = material.lowestModeHz;
    const float fHigh = std::min (0.45f * rateF, 12000.0f);

    if (fLow > 0.0f && fLow < fHigh)
    {
        const float modesPerOctave = material.modesPerOctave;
        int n = static_cast<int> (std::round (std::log2 (fHigh / fLow) * modesPerOctave));
        n = std::clamp (n < 2 ? 1 : n, 1, materialModeCapacity);

        // The dry path: a part of the signal above the material's corner is
        // taken out, and a share of it above 1500 Hz is given back.
        dryCut.pole = static_cast<float> (std::exp (-twoPi * static_cast<double> (material.dryCutHz) / rate));
        dryCut.gain = (dryCut.pole + 1.0f) * 0.5f;
        dryCut.weight = 1.0f - material.dryShareAboveCut;
        dryRestore.pole = static_cast<float> (std::exp (-twoPi * 1500.0 / rate));
        dryRestore.gain = (dryRestore.pole + 1.0f) * 0.5f;
        dryRestore.weight = material.dryShareAbove1500Hz - material.dryShareAboveCut;

        // Each mode gets the power that the dry path lost at its frequency,
        // shared out by its bandwidth and the mode density.
        ModeDesign design;
        uint32_t generator = seed != 0 ? seed : 1u;
        const float span = fHigh / fLow;

        for (int j = 0; j < n; ++j)
        {
            const float ua = nextUniform (generator);
            const float ub = nextUniform (generator);
            const float position = (static_cast<float> (j) + 0.5f + 0.8f * (ua - 0.5f)) / static_cast<float> (n);
            const float f = fLow * std::pow (span, position);
            const float q = (0.85f + 0.3f * ub) * std::clamp (f * material.qSlope / 2.2f, 4.0f, 100.0f);

            const float uc = nextUniform (generator);
            const double sign = uc < 0.5f ? -1.0 : 1.0;

            const double lost = std::max (0.0, 1.0 - std::norm (filterResponseMagnitude (*this, f, rate)));
            design.frequency[j] = f;
            design.q[j] = q;
            design.gain[j] = static_cast<float> (sign * std::sqrt (2.0 * lost * static_cast<double> (q) * 0.69314718
                                                                   / (static_cast<double> (modesPerOctave) * 3.14159265)));
        }

        modes.count = (n + 7) / 8 * 8;

        // Gain fit: the modes overlap, so their summed response with the dry
        // path is brought to unit mean power within a whole tone of every mode.
        // The grid's points, delays and dry responses stay fixed over the passes.
        const double lo = 0.8 * static_cast<double> (design.frequency[0]);
        const double hi = std::min (0.49 * rate, 1.25 * static_cast<double> (design.frequency[n - 1]));

        // Real and imaginary parts in separate arrays so that the loops over the
        // grid vectorise.
        double gridFrequency[fitGridSize];
        double zRe[fitGridSize], zIm[fitGridSize], zzRe[fitGridSize], zzIm[fitGridSize];
        double dryRe[fitGridSize], dryIm[fitGridSize], modesRe[fitGridSize], modesIm[fitGridSize];

        for (int k = 0; k < fitGridSize; ++k)
        {
            const double f = lo * std::pow (hi / lo, (k + 0.5) / fitGridSize);
            const Complex z = std::polar (1.0, -twoPi * f / rate);
            const Complex zz = z * z;
            const Complex dry = filterResponseMagnitude (*this, static_cast<float> (f), rate);
            gridFrequency[k] = f;
            zRe[k] = z.real();
            zIm[k] = z.imag();
            zzRe[k] = zz.real();
            zzIm[k] = zz.imag();
            dryRe[k] = dry.real();
            dryIm[k] = dry.imag();
        }

        const double wholeTone = std::pow (2.0, 1.0 / 6.0);
        float scale[materialModeCapacity];

        for (int pass = 0; pass < fitPasses; ++pass)
        {
            for (int j = 0; j < n; ++j)
                setModeCoefficients (*this, j, design, rateF);

            std::fill (std::begin (modesRe), std::end (modesRe), 0.0);
            std::fill (std::begin (modesIm), std::end (modesIm), 0.0);

            for (int j = 0; j < n; ++j)
            {
                const double a0 = modes.gain[j], b1 = modes.b1[j], b2 = modes.b2[j];

                for (int k = 0; k < fitGridSize; ++k)
                {
                    // a0 (1 - z^2) / (1 - b1 z - b2 z^2), divided by way of the
                    // conjugate: with every pole inside the unit circle the
                    // denominator stays well away from 0 and infinity.
                    const double numRe = a0 * (1.0 - zzRe[k]);
                    const double numIm = a0 * -zzIm[k];
                    const double denRe = 1.0 - b1 * zRe[k] - b2 * zzRe[k];
                    const double denIm = -b1 * zIm[k] - b2 * zzIm[k];
                    const double d = denRe * denRe + denIm * denIm;
                    modesRe[k] += (numRe * denRe + numIm * denIm) / d;
                    modesIm[k] += (numIm * denRe - numRe * denIm) / d;
                }
            }

            for (int j = 0; j < n; ++j)
            {
                const double f = design.frequency[j];
                const double from = f / wholeTone, to = f * wholeTone;
                int count = 0;
                double a = 0.0, b = 0.0, c = 0.0;

                for (int k = 0; k < fitGridSize; ++k)
                {
                    if (gridFrequency[k] < from || gridFrequency[k] >= to)
                        continue;

                    ++count;
                    a += modesRe[k] * modesRe[k] + modesIm[k] * modesIm[k];
                    c += dryRe[k] * dryRe[k] + dryIm[k] * dryIm[k];
                    b += 2.0 * (dryRe[k] * modesRe[k] + dryIm[k] * modesIm[k]);
                }

                double s = 1.0;

                if (count > 0)
                {
                    a /= count;
                    b /= count;
                    c /= count;

                    // The scale S of the modes with mean |D + S M|^2 = 1 over the window.
                    if (a > 0.0)
                    {
                        const double discriminant = b * b - 4.0 * a * (c - 1.0);
                        if (discriminant > 0.0)
                            s = (std::sqrt (discriminant) - b) / (2.0 * a);
                    }
                }

                scale[j] = static_cast<float> (std::clamp (s, 0.5, 2.0));
            }

            // Half the correction (in dB) per pass keeps neighbouring modes
            // from chasing each other.
            for (int j = 0; j < n; ++j)
                design.gain[j] = static_cast<float> (static_cast<double> (design.gain[j]) * std::sqrt (static_cast<double> (scale[j])));
        }

        for (int j = 0; j < n; ++j)
            setModeCoefficients (*this, j, design, rateF);
    }

    clear();
}

void MaterialResonanceBank::clear() noexcept
{
    modes.clear();
    dryCut.state = 0.0f;
    dryRestore.state = 0.0f;
}

void MaterialResonanceBank::processBlock (const float* m, float* out, int n, const EngineKernels* kernels) noexcept
{
    if (allZero (m, n) && silent())
    {
        modes.restWith (m, out, n);
        return;
    }

    // The dry path first: both high-passes of the change of m, sample by
    // sample, and what they take from and give back to the modes' sum.
    // (In local copies, which the outputs cannot alias, so that the
    // recursions stay in registers.)
    float dryCutOut[modalBlockCapacity], dryRestoreOut[modalBlockCapacity];
    float previous = modes.input1;
    auto cut = dryCut, restore = dryRestore;

    for (int i = 0; i < n; ++i)
    {
        const float change = m[i] - previous;
        previous = m[i];
        cut.state = flushTiny (cut.pole * cut.state + cut.gain * change);
        restore.state = flushTiny (restore.pole * restore.state + restore.gain * change);
        dryCutOut[i] = cut.weight * cut.state;
        dryRestoreOut[i] = restore.weight * restore.state;
    }

    dryCut = cut;
    dryRestore = restore;

    kernelsOrPortable (kernels).materialModes (modes, m, out, n);

    for (int i = 0; i < n; ++i)
        out[i] = out[i] - dryCutOut[i] + dryRestoreOut[i];
}

} // namespace tovalin
