// The engine's vector kernels for SSE2, which every x86-64 processor has.

#include "engine/EngineKernels.h"
#include "engine/Simd.h"

#if QUILLMERE_SSE2

 #include "engine/VectorKernels.inl"

namespace tovalin::kernels
{
extern const EngineKernels sse2Set { InstructionSet::sse2, &stepStrings, &bodyModes, &materialModes, &woodModes, &decimate };
} // namespace tovalin::kernels

#endif
