#include "engine/EngineTestSupport.h"
#include "engine/Modulators.h"
#include "engine/SlowNoise.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace tovalin;
using test::bitsOf;

TEST (SlowNoise, FourLaneStepGivesEachLanesScalarBits)
{
#if QUILLMERE_SSE2
    // Two banks with the engine's modulators' designs, one stepped lane by
    // lane, one four lanes at a time, from the same draws: every output and
    // state the same, also for the extreme draws (0 and all ones).
    Modulators designs;
    designs.prepare (88200.0);
    SlowNoise<8> scalar = designs.noise, vector = designs.noise;

    uint32_t generator = 0x2545F491u;
    for (int i = 0; i < 200000; ++i)
    {
        uint32_t draws[8];
        for (auto& draw : draws)
            draw = xorshift32 (generator);

        if (i % 1000 == 0)
            draws[i / 1000 % 8] = i % 2000 == 0 ? 0u : 0xFFFFFFFFu;

        float expected[8], actual[8];
        scalar.step (draws, expected);
        vector.step4 (0, _mm_setr_epi32 (static_cast<int> (draws[0]), static_cast<int> (draws[1]),
                                         static_cast<int> (draws[2]), static_cast<int> (draws[3])), actual);
        vector.step4 (4, _mm_setr_epi32 (static_cast<int> (draws[4]), static_cast<int> (draws[5]),
                                         static_cast<int> (draws[6]), static_cast<int> (draws[7])), actual);

        for (int k = 0; k < 8; ++k)
        {
            ASSERT_EQ (bitsOf (actual[k]), bitsOf (expected[k])) << "step " << i << ", lane " << k;
            ASSERT_EQ (bitsOf (vector.state1[k]), bitsOf (scalar.state1[k])) << "step " << i << ", lane " << k;
            ASSERT_EQ (bitsOf (vector.state2[k]), bitsOf (scalar.state2[k])) << "step " << i << ", lane " << k;
        }
    }
#else
    GTEST_SKIP() << "built without vector loops";
#endif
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
        SlowNoise<8> reference = modulators.noise;
        uint32_t bowRandom = modulators.bowRandom, noteRandom = 0x9E3779B9u, engineNoteRandom = noteRandom;

        for (int i = 0; i < 5000; ++i)
        {
            const auto sample = modulators.step (withDrift, engineNoteRandom);

            for (std::size_t k = 0; k < Modulators::laneCount; ++k)
            {
                if (k == Modulators::bowDrift && ! withDrift)
                    continue;

                SlowNoise<1> lane;
                lane.coefficient[0] = reference.coefficient[k];
                lane.normalisation[0] = reference.normalisation[k];
                lane.state1[0] = reference.state1[k];
                lane.state2[0] = reference.state2[k];
                const uint32_t draw = xorshift32 (k == Modulators::vibratoDepth ? noteRandom : bowRandom);
                float out;
                lane.step (&draw, &out);
                reference.state1[k] = lane.state1[0];
                reference.state2[k] = lane.state2[0];
                ASSERT_EQ (bitsOf (sample.value[k]), bitsOf (out)) << "sample " << i << ", lane " << k;
            }

            ASSERT_EQ (bitsOf (sample.white), bitsOf (nextBipolar (bowRandom))) << "sample " << i;
            ASSERT_EQ (modulators.bowRandom, bowRandom);
            ASSERT_EQ (engineNoteRandom, noteRandom);
        }

        EXPECT_EQ (modulators.noise.state1[Modulators::bowDrift], withDrift ? reference.state1[Modulators::bowDrift] : 0.0f);
        EXPECT_EQ (modulators.noise.state2[Modulators::bowDrift], withDrift ? reference.state2[Modulators::bowDrift] : 0.0f);
    }
}
