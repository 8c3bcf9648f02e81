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

// The engine's hot loops for one instruction set: each the loop of its
// component (written once over a lane kit, see Lanes.h) instantiated with the
// set's kit, in KernelsPortable.cpp, KernelsSse2.cpp and KernelsAvx2.cpp. The
// AVX2 ones are compiled for AVX2 and reached only through this table, so
// that no AVX2 instruction runs on a processor without it.
struct EngineKernels
{
    InstructionSet instructionSet;

    // One sample of the four strings (StringWaveguides::stepLanes); returns
    // whether every line received zeros.
    bool (*stepStrings) (StringWaveguides& strings, const StringWaveguides::Inputs& inputs) noexcept;

    // One internal sample of the body's modes and their feedback, left and
    // right sums (stepInThreeWeightedSums).
    void (*bodyModes) (ModalBank<bodyModeCount>& modes, const float* feedbackWeight, const float* leftWeight,
                       const float* rightWeight, float input, float (&sums)[3]) noexcept;

    // n samples (at most 256) of the material bank's and the wood body's
    // modes, each sample's outputs summed as the bank sums them
    // (stepInEightSums, stepInFourStoredSums).
    void (*materialModes) (ModalBank<materialModeCapacity>& modes, const float* input, float* sums, int n) noexcept;
    void (*woodModes) (ModalBank<woodModeCount>& modes, const float* input, float* sums, int n) noexcept;

    // n outputs of one channel's decimation (HalfbandDecimator::processBlockLanes).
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
// Defined by the translation unit of each set, where the build has it.
extern const EngineKernels portableSet;
extern const EngineKernels avx2Set; // with QUILLMERE_AVX2_KERNELS

// The SSE2 set, or null where the build has none.
const EngineKernels* sse2SetIfBuilt() noexcept;

// The table of one lane kit.
template <class Kit>
struct Of
{
    static bool stepStrings (StringWaveguides& strings, const StringWaveguides::Inputs& inputs) noexcept
    {
        return strings.stepLanes<Kit> (inputs);
    }

    static void bodyModes (ModalBank<bodyModeCount>& modes, const float* feedbackWeight, const float* leftWeight,
                           const float* rightWeight, float input, float (&sums)[3]) noexcept
    {
        stepInThreeWeightedSums<Kit> (modes, feedbackWeight, leftWeight, rightWeight, input, sums);
    }

    static void materialModes (ModalBank<materialModeCapacity>& modes, const float* input, float* sums, int n) noexcept
    {
        stepInEightSums<Kit> (modes, input, sums, n);
    }

    static void woodModes (ModalBank<woodModeCount>& modes, const float* input, float* sums, int n) noexcept
    {
        stepInFourStoredSums<Kit> (modes, input, sums, n);
    }

    static void decimate (HalfbandDecimator& decimator, float* first, float* second, float* output, int n) noexcept
    {
        decimator.processBlockLanes<Kit> (first, second, output, n);
    }

    static constexpr EngineKernels table (InstructionSet set) noexcept
    {
        return { set, &stepStrings, &bodyModes, &materialModes, &woodModes, &decimate };
    }
};
} // namespace kernels

// The given kernels, or the portable ones.
inline const EngineKernels& kernelsOrPortable (const EngineKernels* kernels) noexcept
{
    return kernels != nullptr ? *kernels : kernels::portableSet;
}

} // namespace tovalin
