#pragma once

#include "engine/ModalBank.h"

namespace tovalin
{

struct EngineKernels;

constexpr int woodModeCount = 100;

// The wood body's mode frequencies (Hz) and polarities (+1 or -1), fixed tables.
extern const float woodModeFrequency[woodModeCount];
extern const float woodModeSign[woodModeCount];

// The "Wood" body: 100 fixed modes at the base rate with a 4500 Hz low-pass.
// The modes' stored outputs are added in four interleaved partial sums
// (stepInFourStoredSums).
struct WoodBody
{
    ModalBank<woodModeCount> modes;
    float lowpassCoef = 0.0f;
    float lowpass1 = 0.0f;
    float lowpass2 = 0.0f;

    void configure (double rate) noexcept;

    // Clears the mode states, the input history and the low-pass states.
    void clear() noexcept;

    // Whether every mode and the low-pass are at rest: then an input of 0
    // gives a body signal of 0 and leaves them so.
    bool silent() const noexcept { return lowpass1 == 0.0f && lowpass2 == 0.0f && modes.silent(); }

    // n base-rate samples (at most 256) of the mono signal m; each body
    // signal goes to out (the caller adds body - m to both channels). The
    // modes run with the engine's kernels (the portable ones when none are
    // given).
    void processBlock (const float* m, float* out, int n, const EngineKernels* kernels = nullptr) noexcept;

    // One sample.
    float process (float m) noexcept
    {
        float out;
        processBlock (&m, &out, 1);
        return out;
    }
};

} // namespace tovalin
