#include "engine/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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
        const auto view = engine->view();
        EXPECT_EQ (view.oversampleFactor, c.factor) << c.rate;
        EXPECT_EQ (view.internalRate, c.internal) << c.rate;
        EXPECT_EQ (view.baseRate, c.rate);
        EXPECT_EQ (view.strings.waveguides.sampleRate, c.internal);
    }
}

// A host's rate is outside input. One that is no number (NaN crashed the
// reverb) or far outside what sound cards run at (a gigahertz took 14 s and
// 4 GB) builds no engine; the ends of the range build one.
TEST (EnginePreparation, BuildsNoEngineForAnUnsupportedRate)
{
    const double refused[] = { std::nan (""), INFINITY, -INFINITY, 0.0, -48000.0, 5.0e-324,
                               std::nextafter (8000.0, 0.0), std::nextafter (384000.0, 1.0e6), 1.0e9, 1.0e300 };

    for (double rate : refused)
        EXPECT_TRUE (EnginePointer (createEngine (rate)) == nullptr) << rate;

    for (double rate : { 8000.0, 384000.0 })
    {
        const EnginePointer engine (createEngine (rate));
        ASSERT_TRUE (engine != nullptr) << rate;
        EXPECT_EQ (engine->view().baseRate, rate);
    }
}

TEST (EnginePreparation, EveryNewEngineRepeatsAPassageAndAResetOneDoesNot)
{
    // Every generator starts from its fixed seed in a new engine; a reset
    // silences the engine but lets the generators run on.
    test::Player first, second;
    first.noteOn (64);
    second.noteOn (64);
    const auto fresh = test::render (*first.engine, 4800);
    EXPECT_TRUE (test::render (*second.engine, 4800).left == fresh.left);

    first.engine->reset();
    first.engine->setParameters (first.engine->view().params);
    first.noteOn (64);
    const auto afterReset = test::render (*first.engine, 4800);

    float peak = 0.0f;
    for (const float x : afterReset.left)
        peak = std::max (peak, std::fabs (x));

    EXPECT_GT (peak, 1.0e-3f);
    EXPECT_FALSE (afterReset.left == fresh.left);
}

TEST (EnginePreparation, ResetSilencesButLetsTheGeneratorsRunOn)
{
    auto engine = test::preparedEngine (44100.0);

    // What a reset keeps: the controllers, the sustain pedal and the key
    // switch's articulation.
    auto live = std::make_unique<LiveState>();
    const uint8_t pedalDown[] = { 0xB0, 64, 127 }, pizzicato[] = { 0x90, 25, 100 };
    engine->handleMidi (pedalDown, 3, false, *live);
    engine->handleMidi (pizzicato, 3, false, *live);
    engine->setModWheel (0.6f);

    // And something in every state that a reset clears or lets run on.
    auto set = TestSetUp::of (*engine);
    set.modulators.bowRandom = 12345u;
    set.noteRandom = 678u;
    set.time = 3.5;
    set.notes.ring.count = 5;
    set.bow.state.force = 0.7f;
    set.bow.state.direction = 1.0f;
    set.output.state.attackEnvelope = 0.9f;
    set.output.state.dcBlocker[1] = 0.3f;
    set.output.decimatorLeft.history[1][10] = 0.5f;
    set.output.bass.state[1][2] = 0.25f;
    set.modulators.noise.state1[Modulators::bowForce] = 0.4f;
    set.vibrato.stroke.active = true;
    set.vibrato.stroke.releaseTime = 2.0;
    set.strings.voices[2].engagement = 0.8f;

    engine->reset();

    const auto view = engine->view();
    EXPECT_EQ (view.modulators.bowRandom, 12345u);
    EXPECT_EQ (view.noteRandom, 678u);
    EXPECT_EQ (view.time, 0.0);
    EXPECT_EQ (view.notes.ring.count, 0);
    EXPECT_EQ (view.bow.state.force, 0.0f);
    EXPECT_EQ (view.bow.state.direction, -1.0f);
    EXPECT_EQ (view.output.state.attackEnvelope, 0.0f);
    EXPECT_EQ (view.output.state.dcBlocker[1], 0.0f);
    EXPECT_EQ (view.output.decimatorLeft.history[1][10], 0.0f);
    EXPECT_EQ (view.output.bass.state[1][2], 0.0f);
    EXPECT_EQ (view.modulators.noise.state1[Modulators::bowForce], 0.0f);
    EXPECT_FALSE (view.vibrato.stroke.active);
    EXPECT_EQ (view.vibrato.stroke.releaseTime, -10.0);
    EXPECT_EQ (view.notes.state.lastNoteOnTime, -1.0);
    EXPECT_EQ (view.strings.voices[2].engagement, 0.0f);
    EXPECT_FALSE (view.stringsTuned);

    // Controllers, the sustain pedal and the key-switch override survive.
    EXPECT_TRUE (view.controllers.sustain);
    EXPECT_EQ (view.controllers.modWheel, 0.6f);
    EXPECT_EQ (view.notes.articulationOverride, 1);
}

TEST (EnginePreparation, SlowNoiseHasUnitStandardDeviation)
{
    // One modulator, in the first lane of a bank.
    SlowNoise<4> noise;
    noise.configure (0, 8.0, 96000.0);
    uint32_t generator = 0xC0FFEEu;

    double sum = 0.0, sumSquares = 0.0;
    constexpr int steps = 4000000;
    for (int i = 0; i < steps; ++i)
    {
        const uint32_t draws[4] = { xorshift32 (generator), 0u, 0u, 0u };
        float out[4];
        noise.step (draws, out);
        const double y = out[0];
        sum += y;
        sumSquares += y * y;
    }

    const double mean = sum / steps;
    const double deviation = std::sqrt (sumSquares / steps - mean * mean);
    EXPECT_NEAR (deviation, 1.0, 0.15);
}
