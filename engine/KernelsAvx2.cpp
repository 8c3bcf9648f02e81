// The engine's vector kernels for AVX2 (x86-64-v3). The build compiles this
// file alone with AVX2 and without FMA; the engine reaches its code only
// through the table below, which it takes when the processor runs AVX2.

#include "engine/EngineKernels.h"

#if defined(__AVX2__) && ! defined(QUILLMERE_SCALAR_ONLY)

 #if defined(__FMA__) && ! defined(_MSC_VER)
  #error "the AVX2 kernels are compiled without FMA, so that they round as the other sets do"
 #endif

 #include "engine/VectorKernels.inl"

namespace tovalin::kernels
{
extern const EngineKernels avx2Set { InstructionSet::avx2, &stepStrings, &bodyModes, &materialModes, &woodModes, &decimate };
} // namespace tovalin::kernels

#endif
