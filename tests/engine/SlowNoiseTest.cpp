#include "engine/EngineTestSupport.h"
#include "engine/Modulators.h"
#include "engine/SlowNoise.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

using namespace tovalin;
using test::bitsOf;

TEST (SlowNoise, VectorLanesGiveThePortableLanesBits)
{
    if (std::is_same_v<lanes::Native, lanes::Portable>)
        GTEST_SKIP() << "built without vector loops";

    // Two banks with the engine's modulators' designs, one stepped on the
    // portable lanes, one on the vector lanes that the engine steps them
    // with, from the same draws: every output and state the same, also for
    // the extreme draws (0 and all ones).
    Modulators designs;
    designs.prepare (88200.0);
    SlowNoise<8> portable = designs.view().noise, vector = designs.view().noise;

    uint32_t generator = 0x2545F491u;
    for (int i = 0; i < 200000; ++i)
    {
        uint32_t draws[8];
        for (auto& draw : draws)
            draw = xorshift32 (generator);

        if (i % 1000 == 0)
            draws[i / 1000 % 8] = i % 2000 == 0 ? 0u : 0xFFFFFFFFu;

        float expected[8], actual[8];
        for (std::size_t first : { 0u, 4u })
        {
            portable.stepLanes<lanes::Portable> (first, lanes::Portable::Bits4::load (draws + first), expected);
            vector.stepLanes<lanes::Native> (first, lanes::Native::Bits4::values (draws[first], draws[first + 1], draws[first + 2], draws[first + 3]),
                                             actual);
        }

        for (int k = 0; k < 8; ++k)
        {
            ASSERT_EQ (bitsOf (actual[k]), bitsOf (expected[k])) << "step " << i << ", lane " << k;
            ASSERT_EQ (bitsOf (vector.state1[k]), bitsOf (portable.state1[k])) << "step " << i << ", lane " << k;
            ASSERT_EQ (bitsOf (vector.state2[k]), bitsOf (portable.state2[k])) << "step " << i << ", lane " << k;
        }
    }
}

TEST (SlowNoise, ModulatorsDrawInTheirOrderAndTheDriftOnlyWithDrift)
{
    // Each lane on its own, driven by the draws in the documented order: the
    // drift (only with drift), the five bow and pitch wobbles and the vibrato
    // rate from the bow's stream, the vibrato depth from the note stream,
    // then the white noise from the bow's stream.
    for (const bool withDrift : { true, false })
    {
        SCOPED_TRACE (withDrift ? "with drift" : "without drift");
        Modulators modulators;
        modulators.prepare (96000.0);
        SlowNoise<8> reference = modulators.view().noise;
        uint32_t bowRandom = modulators.view().bowRandom, noteRandom = 0x9E3779B9u, engineNoteRandom = noteRandom;

        for (int i = 0; i < 5000; ++i)
        {
            const auto sample = modulators.step (withDrift, engineNoteRandom);

            for (std::size_t k = 0; k < Modulators::laneCount; ++k)
            {
                if (k == Modulators::bowDrift && ! withDrift)
                    continue;

                // This modulator alone, in the first lane of a bank.
                SlowNoise<4> lane;
                lane.coefficient[0] = reference.coefficient[k];
                lane.normalisation[0] = reference.normalisation[k];
                lane.state1[0] = reference.state1[k];
                lane.state2[0] = reference.state2[k];
                const uint32_t draws[4] = { xorshift32 (k == Modulators::vibratoDepth ? noteRandom : bowRandom), 0u, 0u, 0u };
                float out[4];
                lane.step (draws, out);
                reference.state1[k] = lane.state1[0];
                reference.state2[k] = lane.state2[0];
                ASSERT_EQ (bitsOf (sample.value[k]), bitsOf (out[0])) << "sample " << i << ", lane " << k;
            }

            ASSERT_EQ (bitsOf (sample.white), bitsOf (nextBipolar (bowRandom))) << "sample " << i;
            ASSERT_EQ (modulators.view().bowRandom, bowRandom);
            ASSERT_EQ (engineNoteRandom, noteRandom);
        }

        EXPECT_EQ (modulators.view().noise.state1[Modulators::bowDrift], withDrift ? reference.state1[Modulators::bowDrift] : 0.0f);
        EXPECT_EQ (modulators.view().noise.state2[Modulators::bowDrift], withDrift ? reference.state2[Modulators::bowDrift] : 0.0f);
    }
}
