#pragma once

#include "engine/BodyResonator.h"
#include "engine/HalfbandDecimator.h"
#include "engine/MaterialResonanceBank.h"
#include "engine/StringWaveguides.h"
#include "engine/WoodBody.h"

namespace tovalin
{

// The instruction sets the engine's hot loops are built for. Every set
// renders the same bits: each vector lane does the portable code's arithmetic
// in the portable code's order, nothing is fused (no FMA), and x86-64-v3
// (AVX2) only adds wider vectors and shorter encodings.
enum class InstructionSet
{
    portable, // plain C++: any processor, and the check of the others
    sse2,     // every x86-64 processor
    avx2      // x86-64-v3, chosen at run time when the processor has it
};

// The engine's hot loops for one instruction set. The AVX2 ones live in a
// translation unit of their own, compiled for AVX2 and reached only through
// this table, so that no AVX2 instruction runs on a processor without it.
struct EngineKernels
{
    InstructionSet instructionSet;

    // One sample of the four strings (StringWaveguides::process); returns
    // whether every line received zeros.
    bool (*stepStrings) (StringWaveguides& strings, const StringWaveguides::Inputs& inputs) noexcept;

    // One internal sample of the body's modes and their feedback, left and
    // right sums (BodyResonator::process).
    void (*bodyModes) (ModalBank<bodyModeCount>& modes, const float* feedbackWeight, const float* leftWeight,
                       const float* rightWeight, float input, float (&sums)[3]) noexcept;

    // n samples (at most 256) of the material bank's and the wood body's
    // modes, each sample's outputs summed as the bank sums them.
    void (*materialModes) (ModalBank<materialModeCapacity>& modes, const float* input, float* sums, int n) noexcept;
    void (*woodModes) (ModalBank<woodModeCount>& modes, const float* input, float* sums, int n) noexcept;

    // n outputs of one channel's decimation (HalfbandDecimator::processBlock).
    void (*decimate) (HalfbandDecimator& decimator, float* first, float* second, float* output, int n) noexcept;
};

// The kernels of an instruction set, or null when this build or this
// processor has none for it. The portable set always exists.
const EngineKernels* engineKernels (InstructionSet set) noexcept;

// The widest set this build has and this processor runs. The engine reads
// no environment: a narrower set is chosen by passing it to createEngine.
InstructionSet bestInstructionSet() noexcept;

const char* instructionSetName (InstructionSet set) noexcept;

namespace kernels
{
// Defined by the translation unit of each set, where the build has it
// (QUILLMERE_SSE2, QUILLMERE_AVX2_KERNELS).
extern const EngineKernels sse2Set;
extern const EngineKernels avx2Set;
} // namespace kernels

} // namespace tovalin
