#include "engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovalin;

TEST (EnginePreparation, OversamplesBelowEightyKilohertz)
{
    struct Case
    {
        double rate;
        int factor;
        double internal;
    };

    const Case cases[] = { { 22050, 2, 44100 }, { 44100, 2, 88200 }, { 79999, 2, 159998 },
                           { 80000, 1, 80000 }, { 96000, 1, 96000 }, { 192000, 1, 192000 } };

    for (const auto& c : cases)
    {
        auto engine = test::preparedEngine (c.rate);
        EXPECT_EQ (engine->oversampleFactor, c.factor) << c.rate;
        EXPECT_EQ (engine->internalRate, c.internal) << c.rate;
        EXPECT_EQ (engine->baseRate, c.rate);
        for (const auto& string : engine->strings)
            EXPECT_EQ (string.sampleRate, c.internal);
    }
}

TEST (EnginePreparation, EveryEngineStartsFromTheSameSeeds)
{
    auto engine = test::preparedEngine (48000.0);

    EXPECT_EQ (engine->generatorA, 0xC0FFEEu);
    EXPECT_EQ (engine->generatorB, 0x9E3779B9u);
    EXPECT_EQ (engine->generatorC, 0x05C2A7C4u);
    EXPECT_EQ (engine->bodySeed, 0x00710117u);

    const uint32_t contactSeeds[4] = { 24301, 40139, 55977, 71815 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (engine->strings[i].contactA.noiseState, contactSeeds[i]);
        EXPECT_EQ (engine->strings[i].contactB.noiseState, contactSeeds[i] + 7919u);
    }

    EXPECT_TRUE (engine->stringsTuned);
    EXPECT_EQ (engine->heldNoteCount, 0);
    EXPECT_EQ (engine->articulationOverride, -1);
    EXPECT_EQ (engine->currentString, -1);
    EXPECT_EQ (engine->bowDirection, -1.0f);
    EXPECT_EQ (engine->expression, 1.0f);
    EXPECT_EQ (engine->time, 0.0);
    EXPECT_NE (engine->roomReverb, nullptr);
}

TEST (EnginePreparation, ResetSilencesButLetsTheGeneratorsRunOn)
{
    auto engine = test::preparedEngine (44100.0);

    engine->generatorA = 12345u;
    engine->generatorB = 678u;
    engine->time = 3.5;
    engine->heldNoteCount = 5;
    engine->bowForce = 0.7f;
    engine->bowDirection = 1.0f;
    engine->attackEnvelope = 0.9f;
    engine->dcBlocker[1] = 0.3f;
    engine->decimatorLeft.history[10] = 0.5f;
    engine->decimatorLeft.writeIndex = 17;
    engine->bassShelf.state[1][2] = 0.25f;
    engine->modulatorM3.state1 = 0.4f;
    engine->vibratoActive = true;
    engine->bowReleaseTime = 2.0;
    engine->sustain = true;
    engine->modWheel = 0.6f;
    engine->articulationOverride = 1;
    engine->voices[2].engagement = 0.8f;

    engine->reset();

    EXPECT_EQ (engine->generatorA, 12345u);
    EXPECT_EQ (engine->generatorB, 678u);
    EXPECT_EQ (engine->time, 0.0);
    EXPECT_EQ (engine->heldNoteCount, 0);
    EXPECT_EQ (engine->bowForce, 0.0f);
    EXPECT_EQ (engine->bowDirection, -1.0f);
    EXPECT_EQ (engine->attackEnvelope, 0.0f);
    EXPECT_EQ (engine->dcBlocker[1], 0.0f);
    EXPECT_EQ (engine->decimatorLeft.history[10], 0.0f);
    EXPECT_EQ (engine->decimatorLeft.writeIndex, 17);
    EXPECT_EQ (engine->bassShelf.state[1][2], 0.0f);
    EXPECT_EQ (engine->modulatorM3.state1, 0.0f);
    EXPECT_FALSE (engine->vibratoActive);
    EXPECT_EQ (engine->bowReleaseTime, -10.0);
    EXPECT_EQ (engine->lastNoteOnTime, -1.0);
    EXPECT_EQ (engine->voices[2].engagement, 0.0f);
    EXPECT_FALSE (engine->stringsTuned);

    // Controllers, the sustain pedal and the key-switch override survive.
    EXPECT_TRUE (engine->sustain);
    EXPECT_EQ (engine->modWheel, 0.6f);
    EXPECT_EQ (engine->articulationOverride, 1);
}

TEST (EnginePreparation, SlowNoiseHasUnitStandardDeviation)
{
    SlowNoise noise;
    noise.configure (8.0, 96000.0);
    uint32_t generator = 0xC0FFEEu;

    double sum = 0.0, sumSquares = 0.0;
    constexpr int steps = 4000000;
    for (int i = 0; i < steps; ++i)
    {
        const double y = noise.step (generator);
        sum += y;
        sumSquares += y * y;
    }

    const double mean = sum / steps;
    const double deviation = std::sqrt (sumSquares / steps - mean * mean);
    EXPECT_NEAR (deviation, 1.0, 0.15);
}
