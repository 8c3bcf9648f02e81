/*
 * Chooses the engine's kernel set. The portable set always exists, the SSE2 set where it was
 * built, and the AVX2 set only on x86-64 builds that enable it, running on a processor and
 * operating system that support it. Detection runs once per process through function-local
 * statics, and engineKernels returns null for a set that cannot run here.
 */
#include "engine/EngineKernels.h"

#if (defined(__x86_64__) || defined(_M_X64)) && defined(QUILLMERE_AVX2_KERNELS) && ! defined(QUILLMERE_SCALAR_ONLY)
 #define QUILLMERE_DETECT_X86 1
 #if defined(_MSC_VER)
  #include <immintrin.h>
  #include <intrin.h>
 #else
  #include <cpuid.h>
 #endif
#else
 #define QUILLMERE_DETECT_X86 0
#endif

namespace tovalin
{
namespace
{
#if QUILLMERE_DETECT_X86
void cpuid (unsigned leaf, unsigned subleaf, unsigned (&registers)[4]) noexcept
{
 #if defined(_MSC_VER)
    int r[4];
    __cpuidex (r, static_cast<int> (leaf), static_cast<int> (subleaf));
    for (int k = 0; k < 4; ++k)
        registers[k] = static_cast<unsigned> (r[k]);
 #else
    __cpuid_count (leaf, subleaf, registers[0], registers[1], registers[2], registers[3]);
 #endif
}

// AVX2 needs the instructions and an operating system that saves the wide
// registers (OSXSAVE, and XCR0 with the SSE and AVX states).
bool processorRunsAvx2() noexcept
{
    unsigned r[4];
    cpuid (0, 0, r);
    // The AVX2 flag lives in leaf 7, so a processor whose highest leaf is below 7 cannot report
    // it.
    if (r[0] < 7)
        return false;

    cpuid (1, 0, r);
    const bool osxsave = (r[2] & (1u << 27)) != 0;
    const bool avx = (r[2] & (1u << 28)) != 0;
    if (! (osxsave && avx))
        return false;

 #if defined(_MSC_VER)
    const unsigned long long xcr0 = _xgetbv (0);
 #else
    unsigned eax, edx;
    __asm__ volatile ("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    const unsigned long long xcr0 = (static_cast<unsigned long long> (edx) << 32) | eax;
 #endif
    // Bits 1 and 2 of XCR0 are the SSE and AVX register states, and the operating system must save
    // both.
    if ((xcr0 & 6u) != 6u)
        return false;

    cpuid (7, 0, r);
    // Leaf 7, subleaf 0: bit 5 of EBX is the AVX2 flag.
    return (r[1] & (1u << 5)) != 0;
}
#endif

// Only where the processor runs it.
const EngineKernels* avx2Kernels() noexcept
{
#if QUILLMERE_DETECT_X86
    // The processor is asked only once; later calls reuse the answer.
    static const bool runs = processorRunsAvx2();
    return runs ? &kernels::avx2Set : nullptr;
#else
    return nullptr;
#endif
}

InstructionSet detect() noexcept
{
    auto best = InstructionSet::portable;

    // Each later check overrides the earlier one, so the widest set that can run wins.
    if (kernels::sse2SetIfBuilt() != nullptr)
        best = InstructionSet::sse2;
    if (avx2Kernels() != nullptr)
        best = InstructionSet::avx2;

    return best;
}
} // namespace

const char* instructionSetName (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::sse2: return "sse2";
        case InstructionSet::avx2: return "avx2";
        case InstructionSet::portable: break;
    }

    // The portable case, and any value outside the enumeration, reach this return.
    return "portable";
}

InstructionSet bestInstructionSet() noexcept
{
    static const InstructionSet best = detect();
    return best;
}

const EngineKernels* engineKernels (InstructionSet set) noexcept
{
    switch (set)
    {
        case InstructionSet::portable:
            return &kernels::portableSet;

        case InstructionSet::sse2:
            return kernels::sse2SetIfBuilt();

        case InstructionSet::avx2:
            return avx2Kernels();
    }

    // Reached only for a value outside the enumeration.
    return nullptr;
}

} // namespace tovalin
