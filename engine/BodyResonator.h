#pragma once

#include "engine/ModalBank.h"
#include "engine/StateVariableFilter.h"
#include "engine/StringMaterial.h"

#include <cstdint>

namespace tovalin
{

struct EngineKernels;

constexpr int bodyModeCount = 64;

// The violin body: 64 two-pole modes at the internal rate (four signature
// modes and sixty seeded ones), their feedback and stereo weights, and a
// fourth-order 300 Hz low cut per output channel. The feedback and the two
// channels are each summed in mode order.
struct BodyResonator
{
    ModalBank<bodyModeCount> modes;
    // Read by the kernels in rows of eight, as the modes are.
    alignas (vectorAlignment) float feedbackWeight[bodyModeCount] = {};
    alignas (vectorAlignment) float leftWeight[bodyModeCount] = {};
    alignas (vectorAlignment) float rightWeight[bodyModeCount] = {};
    // The low cut's two sections, designed once for both channels (their own
    // integrator states stay unused), and each section's states: s1 left, s1
    // right, s2 left, s2 right. Both channels go through a section as the two
    // lanes of one vector.
    StateVariableFilter lowCut[2];
    alignas (16) float lowCutState[2][4] = {};
    double sampleRate = 0.0;
    float bodyFeedback = 0.0f;

    // What silent() memoises: it found the body at rest, and the body has not
    // run since (a clear silences it too). Dropped by every run of the body;
    // false only makes silent() look again.
    struct Memo
    {
        bool foundSilent = true;
    };

    Memo memo;

    // Designs the modes for the rate, the seed and the string material's level curve.
    void configure (double rate, uint32_t seed, const StringMaterial& material) noexcept;

    // Clears every mode's history, the low-cut states and bodyFeedback.
    void clear() noexcept;

    // One internal sample: runs the modes on bodyIn (with the engine's
    // kernels, the portable ones when none are given), updates bodyFeedback
    // and writes the body's low-cut left and right outputs.
    void process (float bodyIn, float& left, float& right, const EngineKernels* kernels = nullptr) noexcept;

    // Whether the body is exactly at rest: every mode, the low cut and the
    // feedback 0. (Kept until the body next runs.)
    bool silent() noexcept;

    // The sample of a silent body for an input of 0: the outputs and the
    // feedback are 0, and only the modes' input history moves.
    void rest (float bodyIn, float& left, float& right) noexcept
    {
        modes.restWith (bodyIn);
        left = right = 0.0f;
    }
};

} // namespace tovalin
