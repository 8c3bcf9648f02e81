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

namespace
{
// The grid of the gain fit: points spread evenly in log frequency from lo to
// hi, with the unit delay z and z^2 at each, and the dry path's response
// there, which stay fixed over the passes. Real and imaginary parts in
// separate arrays, so that the loops over the grid vectorise.
struct FitGrid
{
    double frequency[fitGridSize];
    double zRe[fitGridSize], zIm[fitGridSize], zzRe[fitGridSize], zzIm[fitGridSize];
    double dryRe[fitGridSize], dryIm[fitGridSize];
};

// The number of modes from lowest up to highest at the material's density.
int modeCount (float lowest, float highest, float modesPerOctave) noexcept
{
    const int n = static_cast<int> (std::round (std::log2 (highest / lowest) * modesPerOctave));
    return std::clamp (n < 2 ? 1 : n, 1, materialModeCapacity);
}

// The dry path: a part of the signal above the material's corner is taken
// out, and a share of it above 1500 Hz is given back.
void designDryPath (MaterialResonanceBank& bank, double rate, const StringMaterial& material) noexcept
{
    auto& cut = bank.dryCut;
    cut.pole = static_cast<float> (std::exp (-twoPi * static_cast<double> (material.dryCutHz) / rate));
    cut.gain = (cut.pole + 1.0f) * 0.5f;
    cut.weight = 1.0f - material.dryShareAboveCut;

    auto& restore = bank.dryRestore;
    restore.pole = static_cast<float> (std::exp (-twoPi * 1500.0 / rate));
    restore.gain = (restore.pole + 1.0f) * 0.5f;
    restore.weight = material.dryShareAbove1500Hz - material.dryShareAboveCut;
}

// Places n modes between lowest and highest, each jittered within its share
// of the span and with a random sign (three draws from the seed's generator
// per mode), and gives each the power that the dry path lost at its
// frequency, shared out by its bandwidth and the mode density.
void placeModes (ModeDesign& design, int n, float lowest, float highest, uint32_t seed, const MaterialResonanceBank& bank,
                 double rate, const StringMaterial& material) noexcept
{
    uint32_t generator = seed != 0 ? seed : 1u;
    const float span = highest / lowest;

    for (int j = 0; j < n; ++j)
    {
        const float ua = nextUniform (generator);
        const float ub = nextUniform (generator);
        const float position = (static_cast<float> (j) + 0.5f + 0.8f * (ua - 0.5f)) / static_cast<float> (n);
        const float f = lowest * std::pow (span, position);
        const float q = (0.85f + 0.3f * ub) * std::clamp (f * material.qSlope / 2.2f, 4.0f, 100.0f);

        const float uc = nextUniform (generator);
        const double sign = uc < 0.5f ? -1.0 : 1.0;

        const double lost = std::max (0.0, 1.0 - std::norm (filterResponseMagnitude (bank, f, rate)));
        design.frequency[j] = f;
        design.q[j] = q;
        design.gain[j] = static_cast<float> (sign * std::sqrt (2.0 * lost * static_cast<double> (q) * 0.69314718
                                                               / (static_cast<double> (material.modesPerOctave) * 3.14159265)));
    }
}

void makeFitGrid (FitGrid& grid, double lo, double hi, const MaterialResonanceBank& bank, double rate) noexcept
{
    for (int k = 0; k < fitGridSize; ++k)
    {
        const double f = lo * std::pow (hi / lo, (k + 0.5) / fitGridSize);
        const Complex z = std::polar (1.0, -twoPi * f / rate);
        const Complex zz = z * z;
        const Complex dry = filterResponseMagnitude (bank, static_cast<float> (f), rate);
        grid.frequency[k] = f;
        grid.zRe[k] = z.real();
        grid.zIm[k] = z.imag();
        grid.zzRe[k] = zz.real();
        grid.zzIm[k] = zz.imag();
        grid.dryRe[k] = dry.real();
        grid.dryIm[k] = dry.imag();
    }
}

// The summed response of the bank's first n modes at every point of the grid.
void sumModeResponses (const ModalBank<materialModeCapacity>& modes, int n, const FitGrid& grid, double (&re)[fitGridSize],
                       double (&im)[fitGridSize]) noexcept
{
    std::fill (std::begin (re), std::end (re), 0.0);
    std::fill (std::begin (im), std::end (im), 0.0);

    for (int j = 0; j < n; ++j)
    {
        const double a0 = modes.gain[j], b1 = modes.b1[j], b2 = modes.b2[j];

        for (int k = 0; k < fitGridSize; ++k)
        {
            // a0 (1 - z^2) / (1 - b1 z - b2 z^2), divided by way of the
            // conjugate: with every pole inside the unit circle the
            // denominator stays well away from 0 and infinity.
            const double numRe = a0 * (1.0 - grid.zzRe[k]);
            const double numIm = a0 * -grid.zzIm[k];
            const double denRe = 1.0 - b1 * grid.zRe[k] - b2 * grid.zzRe[k];
            const double denIm = -b1 * grid.zIm[k] - b2 * grid.zzIm[k];
            const double d = denRe * denRe + denIm * denIm;
            re[k] += (numRe * denRe + numIm * denIm) / d;
            im[k] += (numIm * denRe - numRe * denIm) / d;
        }
    }
}

// The scale S of the modes, within 0.5 .. 2, that gives the dry path D plus
// the modes S M a mean |D + S M|^2 of 1 over the grid's points within a
// whole tone of a frequency (1 when the window holds no point or no mode).
float windowScale (double f, const FitGrid& grid, const double (&modesRe)[fitGridSize],
                   const double (&modesIm)[fitGridSize]) noexcept
{
    const double wholeTone = std::pow (2.0, 1.0 / 6.0);
    const double from = f / wholeTone, to = f * wholeTone;
    int count = 0;
    double a = 0.0, b = 0.0, c = 0.0;

    for (int k = 0; k < fitGridSize; ++k)
    {
        if (grid.frequency[k] < from || grid.frequency[k] >= to)
            continue;

        ++count;
        a += modesRe[k] * modesRe[k] + modesIm[k] * modesIm[k];
        c += grid.dryRe[k] * grid.dryRe[k] + grid.dryIm[k] * grid.dryIm[k];
        b += 2.0 * (grid.dryRe[k] * modesRe[k] + grid.dryIm[k] * modesIm[k]);
    }

    double s = 1.0;

    if (count > 0)
    {
        a /= count;
        b /= count;
        c /= count;

        if (a > 0.0)
        {
            const double discriminant = b * b - 4.0 * a * (c - 1.0);
            if (discriminant > 0.0)
                s = (std::sqrt (discriminant) - b) / (2.0 * a);
        }
    }

    return static_cast<float> (std::clamp (s, 0.5, 2.0));
}
} // namespace

void MaterialResonanceBank::configure (double rate, uint32_t seed, const StringMaterial& material) noexcept
{
    modes.removeModes();

    const float rateF = static_cast<float> (rate);
    const float fLow = material.lowestModeHz;
    const float fHigh = std::min (0.45f * rateF, 12000.0f);

    if (fLow > 0.0f && fLow < fHigh)
    {
        const int n = modeCount (fLow, fHigh, material.modesPerOctave);
        designDryPath (*this, rate, material);

        ModeDesign design;
        placeModes (design, n, fLow, fHigh, seed, *this, rate, material);
        modes.count = (n + 7) / 8 * 8;

        // Gain fit: the modes overlap, so their summed response with the dry
        // path is brought to unit mean power within a whole tone of every mode.
        FitGrid grid;
        makeFitGrid (grid, 0.8 * static_cast<double> (design.frequency[0]),
                     std::min (0.49 * rate, 1.25 * static_cast<double> (design.frequency[n - 1])), *this, rate);

        double modesRe[fitGridSize], modesIm[fitGridSize];
        float scale[materialModeCapacity];

        for (int pass = 0; pass < fitPasses; ++pass)
        {
            for (int j = 0; j < n; ++j)
                setModeCoefficients (*this, j, design, rateF);

            sumModeResponses (modes, n, grid, modesRe, modesIm);

            for (int j = 0; j < n; ++j)
                scale[j] = windowScale (design.frequency[j], grid, modesRe, modesIm);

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
