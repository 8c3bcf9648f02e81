// engine_render_contract: prints the lines of tests/engine/render-contract.txt
// as this build's engine renders them, with its portable loops (every other
// instruction set must render the same bits, which the engine tests check).
// scripts/refresh-sound-contract.sh writes its output into that file.

#include "engine/RenderContract.h"

#include <cstdio>

int main()
{
    using namespace tovalin;

    for (const auto& p : test::contract::performances())
    {
        const auto text = test::contract::line (test::contract::renderHash (p, InstructionSet::portable), p.name);
        std::printf ("%s\n", text.c_str());
    }

    return 0;
}
