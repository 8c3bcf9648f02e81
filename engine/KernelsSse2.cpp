// The engine's kernels for SSE2, which every x86-64 processor has.

#include "engine/EngineKernels.h"

namespace tovalin::kernels
{
#if QUILLMERE_SSE2
extern const EngineKernels sse2Set = Of<lanes::Sse2>::table (InstructionSet::sse2);

const EngineKernels* sse2SetIfBuilt() noexcept { return &sse2Set; }
#else
const EngineKernels* sse2SetIfBuilt() noexcept { return nullptr; }
#endif
} // namespace tovalin::kernels
