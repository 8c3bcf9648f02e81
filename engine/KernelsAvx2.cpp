// The engine's kernels for AVX2 (x86-64-v3). The build compiles this file
// alone with AVX2 and without FMA; the engine reaches its code only through
// the table below, which it takes when the processor runs AVX2. The kit's tag
// has internal linkage, and so has everything instantiated with it (see
// Lanes.h): none of this code can stand in for the other sets' copies.

#include "engine/EngineKernels.h"

#if defined(__AVX2__) && ! defined(QUILLMERE_SCALAR_ONLY)

 #if defined(__FMA__) && ! defined(_MSC_VER)
  #error "the AVX2 kernels are compiled without FMA, so that they round as the other sets do"
 #endif

namespace tovalin::kernels
{
namespace
{
struct Avx2Tag
{
    static constexpr bool avx2 = true;
};
} // namespace

extern const EngineKernels avx2Set = Of<lanes::x86::Kit<Avx2Tag>>::table (InstructionSet::avx2);
} // namespace tovalin::kernels

#endif
