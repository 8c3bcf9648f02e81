#pragma once

// The instruction set that the benchmark's replays and the engine tests run
// the engine on: the widest this build has and this processor runs, unless
// QUILLMERE_INSTRUCTION_SET (portable, sse2 or avx2) in the environment names
// a narrower one, so that a run can be repeated on a narrower path. Only these
// tools read it; the instrument always takes the widest.

#include "engine/EngineKernels.h"

#include <cstdlib>
#include <cstring>

namespace tovalin::bench
{

// The set that name asks for, but never one wider than best (which the
// processor may not run); best when name is null or names no set.
inline InstructionSet cappedInstructionSet (const char* name, InstructionSet best) noexcept
{
    if (name != nullptr)
        for (auto set : { InstructionSet::portable, InstructionSet::sse2 })
            if (std::strcmp (name, instructionSetName (set)) == 0 && static_cast<int> (set) < static_cast<int> (best))
                return set;

    return best;
}

inline InstructionSet chosenInstructionSet() noexcept
{
    static const InstructionSet chosen = cappedInstructionSet (std::getenv ("QUILLMERE_INSTRUCTION_SET"),
                                                               bestInstructionSet());
    return chosen;
}

} // namespace tovalin::bench
