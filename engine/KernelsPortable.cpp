// The engine's kernels in plain C++, for any processor: the same loops as the
// vector sets, on the portable lanes.

#include "engine/EngineKernels.h"

namespace tovalin::kernels
{
extern const EngineKernels portableSet = Of<lanes::Portable>::table (InstructionSet::portable);
} // namespace tovalin::kernels
