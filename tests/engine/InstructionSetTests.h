#pragma once

#include "engine/EngineKernels.h"

#include <gtest/gtest.h>

#include <string>

namespace tovalin::test
{

// A test run once for each instruction set it is instantiated with, skipped
// where this build or this processor has no kernels for the set; `kernels`
// holds the set's table.
class EachInstructionSet : public ::testing::TestWithParam<InstructionSet>
{
protected:
    const EngineKernels* kernels = nullptr;

    void SetUp() override
    {
        kernels = engineKernels (GetParam());

        if (kernels == nullptr)
            GTEST_SKIP() << "no " << instructionSetName (GetParam()) << " kernels in this build or on this processor";
    }
};

// Names each instance after its instruction set.
inline std::string instructionSetTestName (const ::testing::TestParamInfo<InstructionSet>& info)
{
    return instructionSetName (info.param);
}

} // namespace tovalin::test
