#pragma once

#include "engine/ModalBank.h"
#include "engine/StringMaterial.h"

#include <complex>
#include <cstdint>

namespace tovalin
{

struct EngineKernels;

constexpr int materialModeCapacity = 256;

// One-pole high-pass of the material stage's dry path.
struct CorrectionFilter
{
    float state = 0.0f;
    float pole = 0.0f;
    float gain = 0.0f;
    float weight = 0.0f;
};

// Up to 256 band-pass modes at the base rate plus two correction high-passes,
// designed so that the resonances replace part of the dry signal without
// changing the overall level. The modes' outputs are added in eight
// interleaved partial sums (stepInEightSums); their count is a multiple of 8,
// and no modes at all switch the stage off.
struct MaterialResonanceBank
{
    ModalBank<materialModeCapacity> modes;
    CorrectionFilter dryCut;
    CorrectionFilter dryRestore;

    // Designs the bank (including its gain fit) for the base rate, the seed and
    // the string material. Costly: only while audio is stopped.
    void configure (double rate, uint32_t seed, const StringMaterial& material) noexcept;

    // Clears the mode states, the input history and the correction states.
    void clear() noexcept;

    bool active() const noexcept { return modes.count > 0; }

    // Whether every mode and both dry high-passes are at rest: then an input
    // of 0 adds 0 and leaves them so.
    bool silent() const noexcept { return dryCut.state == 0.0f && dryRestore.state == 0.0f && modes.silent(); }

    // n base-rate samples (at most 256) of the mono signal m; each S, the sum
    // to add to both channels, goes to out. The modes run with the engine's
    // kernels (the portable ones when none are given).
    void processBlock (const float* m, float* out, int n, const EngineKernels* kernels = nullptr) noexcept;

    // One sample.
    float process (float m) noexcept
    {
        float out;
        processBlock (&m, &out, 1);
        return out;
    }
};

// Response of the bank's dry path at a frequency.
std::complex<double> filterResponseMagnitude (const MaterialResonanceBank& bank, float frequency, double rate) noexcept;

} // namespace tovalin
