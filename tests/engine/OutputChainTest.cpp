/*
 * Checks the engine's output stage through its public rendering calls: the soft clipper's curve
 * and limits, empty blocks, full-scale bounds, recovery from non-finite state, DC-blocker decay,
 * bypassed stages, decimation and block-size independence. Most tests plant values directly in
 * internal state through TestSetUp::of and read the results back through view(). Many checks
 * compare exact floats or raw bytes, so even a change in rounding order fails them. The last test
 * drives an OutputChain on its own and compares its bow-following shortcut against a chain that
 * starts from a copied state on every step.
 */
#include "engine/OutputChain.h"
#include "engine/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

using namespace tovalin;

namespace
{
// A bowed note set up by hand, so that the output carries bow noise, vibrato
// and the attack low-pass.
void bowNoteByHand (ViolinEngine& e)
{
    // Starts from the engine's current parameters so that only bowControl differs from them when
    // they are handed back.
    ParameterSnapshot p = e.view().params;
    p.bowControl = 1;
    e.setParameters (p);

    // The string is stopped at 523.25 Hz before note 72 is held on that same string, index 2.
    test::stopString (e, 2, 523.25f);
    test::holdNote (e, 72, 2, 0.8f);
    auto set = TestSetUp::of (e);
    set.notes.state.currentString = 2;
    set.output.state.attackEnvelope = 1.0f;
    set.excitation.state.highBoost = set.excitation.state.noiseBoost = 1.0f;
    set.vibrato.stroke.active = true;
    set.vibrato.stroke.attackPole = 0.001f;
}

// Copies the engine's whole object representation, so that comparing two copies catches a change
// to any field at all.
std::vector<unsigned char> bytesOf (const ViolinEngine& e)
{
    std::vector<unsigned char> bytes (sizeof (ViolinEngine));
    std::memcpy (bytes.data(), static_cast<const void*> (&e), sizeof (ViolinEngine));
    return bytes;
}
} // namespace

TEST (OutputChain, SoftClipBendsAboveZeroPointEightAndNeverReachesOne)
{
    struct Case
    {
        float in, out;
    };

    // Exact equality is used, so every listed output must come out bit for bit, including
    // 0.96666664 for 1.8 and the mirrored negative cases.
    for (const auto& c : { Case { 0.5f, 0.5f }, Case { 0.8f, 0.8f }, Case { 1.0f, 0.9f }, Case { 1.8f, 0.96666664f },
                           Case { -1.0f, -0.9f }, Case { -0.8f, -0.8f } })
        EXPECT_EQ (softClip (c.in), c.out) << c.in;

    // Even the largest finite float must land strictly inside (0.9999, 1) and stay above -1, so
    // the clipper must never round up to full scale.
    for (const float huge : { 1.0e4f, 1.0e8f, 3.0e38f, std::numeric_limits<float>::max() })
    {
        EXPECT_GT (softClip (huge), 0.9999f) << huge;
        EXPECT_LT (softClip (huge), 1.0f) << huge;
        EXPECT_GT (softClip (-huge), -1.0f) << huge;
    }

    // Non-finite input maps to 0 rather than passing through.
    EXPECT_EQ (softClip (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (softClip (std::numeric_limits<float>::infinity()), 0.0f);
}

TEST (OutputChain, AnEmptyBlockWritesAndChangesNothing)
{
    auto e = test::preparedEngine (48000.0);
    bowNoteByHand (*e);
    test::render (*e, 100);

    const auto before = bytesOf (*e);
    // The 7.0 sentinels show that a zero-length call writes neither buffer.
    float left = 7.0f, right = 7.0f;
    e->renderBlock (&left, &right, 0);

    EXPECT_EQ (left, 7.0f);
    EXPECT_EQ (right, 7.0f);
    // The byte comparison requires a zero-length block to leave every piece of engine state
    // untouched, counters included.
    EXPECT_TRUE (before == bytesOf (*e));
}

TEST (OutputChain, HugeSignalsStayInsideFullScale)
{
    auto e = test::preparedEngine (48000.0);
    // Huge values in the DC blocker's state drive the left channel toward +1 and the right toward
    // -1, so every sample tests the clipper's saturation.
    TestSetUp::of (*e).output.state.dcBlocker[1] = 1.0e30f;
    TestSetUp::of (*e).output.state.dcBlocker[3] = -1.0e30f;

    const auto out = test::render (*e, 64);
    for (size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_LT (out.left[i], 1.0f);
        ASSERT_GT (out.left[i], 0.99f);
        ASSERT_GT (out.right[i], -1.0f);
        ASSERT_LT (out.right[i], -0.99f);
    }
}

TEST (OutputChain, ANonFiniteStateIsSilencedAndTheEngineRecovers)
{
    test::ScopedFlushToZero ftz;
    const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };

    for (const float bad : poison)
    {
        test::Player player;
        auto& e = *player.engine;
        player.noteOn (69);
        test::render (e, 4800);

        // A recursive state deep in the chain goes bad.
        TestSetUp::of (e).output.treble.state[0][2] = bad;

        const auto out = test::render (e, 4800);
        for (size_t i = 0; i < out.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out.left[i])) << i;
            ASSERT_TRUE (std::isfinite (out.right[i])) << i;
        }

        // The very first sample after the poisoning is already exactly zero, and the ring of held
        // notes is emptied.
        EXPECT_EQ (out.left[0], 0.0f);
        EXPECT_EQ (out.right[0], 0.0f);
        EXPECT_TRUE (std::isfinite (e.view().output.treble.state[0][2]));
        EXPECT_EQ (e.view().notes.ring.count, 0);

        // The next block hands over its parameters, and the next note sounds again.
        e.setParameters (e.view().params);
        player.noteOff (69);
        player.noteOn (72);
        const auto again = test::render (e, 24000);
        float peak = 0.0f;
        for (size_t i = 0; i < again.left.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (again.left[i]) && std::isfinite (again.right[i])) << i;
            peak = std::max (peak, std::fabs (again.left[i]));
        }
        EXPECT_GT (peak, 1.0e-3f);
    }
}

TEST (OutputChain, ANoteAfterARecoveryInTheSameBlockKeepsItsPitch)
{
    // The host's block: a bad state silences the engine part way through, a
    // note follows later in the same block, and only the next block hands
    // over the parameters again. The note must keep its pitch through that.
    test::ScopedFlushToZero ftz;
    test::Player player;
    auto& e = *player.engine;
    player.noteOn (69);
    test::render (e, 4800);

    TestSetUp::of (e).output.treble.state[0][2] = std::numeric_limits<float>::quiet_NaN();
    test::render (e, 100);
    ASSERT_EQ (e.view().notes.ring.count, 0) << "the recovery ran";

    player.noteOn (72); // C5, stopped on the A string
    test::render (e, 100);

    e.setParameters (e.view().params); // the next block
    test::render (e, 9600);

    const auto& voice = e.view().strings.voices[2];
    // 440 Hz raised three semitones gives about 523.25 Hz, the same frequency that bowNoteByHand
    // stops the A string at.
    const float c5 = 440.0f * std::exp2 (3.0f / 12.0f);
    EXPECT_EQ (voice.targetFingerStop, 100.0f);
    EXPECT_FLOAT_EQ (voice.targetLogFrequency, std::log (c5));
    // After 9600 samples the glide toward the target only has to come within 60 cents, while the
    // targets themselves must match exactly.
    EXPECT_NEAR (test::cents (static_cast<double> (voice.frequency) / c5), 0.0f, 60.0f);
}

TEST (OutputChain, ARecoveryInsideABlockRendersAsSampleBySample)
{
    // The engine renders a block stage by stage, but a non-finite sample
    // still makes it recover right after that sample: what follows comes
    // from the recovered engine, exactly as if the host had asked for one
    // sample at a time. Poison in the output chain shows at once; poison deep
    // in a string arrives some samples into the block.
    test::ScopedFlushToZero ftz;

    // Each entry poisons one engine in place: the first writes NaN into the treble filter, and the
    // second writes infinity into part of string 2's nut delay line.
    const std::function<void (ViolinEngine&)> poisons[] = {
        [] (ViolinEngine& e) { TestSetUp::of (e).output.treble.state[0][2] = std::numeric_limits<float>::quiet_NaN(); },
        [] (ViolinEngine& e)
        {
            auto& nut = TestSetUp::of (e).strings.waveguides.nutLine;
            // Writes only at offsets of more than half the length ahead of writeIndex, guard cells
            // included. With length 100 and writeIndex 10, position 70 gives 60 and is poisoned,
            // while position 30 gives 20 and is left alone.
            for (int32_t position = 0; position < nut.length + DelayLines::guard; ++position)
                if ((position - nut.writeIndex + nut.length) % nut.length > nut.length / 2)
                    nut.at (2, position) = std::numeric_limits<float>::infinity();
        },
    };

    // The bow's friction at work (as with the presets' "bowing"), so that the
    // contacts' jitter matters.
    ParameterSnapshot p;
    // The same snapshot goes to both players, so they start from identical states.
    p.idealCycle = 0.16f;

    for (const auto& poison : poisons)
    {
        test::Player bySample (p), byBlock (p);
        for (auto* player : { &bySample, &byBlock })
        {
            player->noteOn (69);
            test::render (*player->engine, 4800);
            poison (*player->engine);
        }

        std::vector<float> left (2000), right (2000);
        // Each call renders exactly one sample straight into the vectors.
        for (int i = 0; i < 2000; ++i)
            bySample.engine->renderBlock (&left[static_cast<size_t> (i)], &right[static_cast<size_t> (i)], 1);
        const auto block = test::render (*byBlock.engine, 2000);

        ASSERT_EQ (byBlock.engine->view().notes.ring.count, 0) << "the recovery ran";
        size_t recoveredAt = 0;
        // Finds the first sample that is exactly zero on both channels. It is used only to label a
        // failure.
        while (recoveredAt < left.size() && ! (left[recoveredAt] == 0.0f && right[recoveredAt] == 0.0f))
            ++recoveredAt;

        // memcmp demands identical bits, so even a differing sign of zero between the two paths
        // fails.
        EXPECT_EQ (std::memcmp (left.data(), block.left.data(), left.size() * sizeof (float)), 0) << "recovered at " << recoveredAt;
        EXPECT_EQ (std::memcmp (right.data(), block.right.data(), right.size() * sizeof (float)), 0) << "recovered at " << recoveredAt;

        // The two recovered engines play on alike.
        for (auto* player : { &bySample, &byBlock })
        {
            // Both engines get the same parameter hand-over and the same note, so any state left
            // behind by recovery would show up as a difference over the next second.
            player->engine->setParameters (player->engine->view().params);
            player->noteOn (71);
        }
        const auto again = test::render (*bySample.engine, 48000);
        const auto againBlock = test::render (*byBlock.engine, 48000);
        EXPECT_TRUE (again.left == againBlock.left && again.right == againBlock.right);
    }
}

TEST (OutputChain, DcBlockerDecaysBy0Point9995PerSample)
{
    auto e = test::preparedEngine (48000.0);
    // With no note, the state decays by exactly 0.9995 for each output sample, even at 48 kHz
    // where the engine oversamples. After 1000 samples it is about 0.606.
    TestSetUp::of (*e).output.state.dcBlocker[1] = 1.0f;
    TestSetUp::of (*e).output.state.dcBlocker[3] = -0.5f;

    float expected = 1.0f;
    for (int i = 0; i < 1000; ++i)
    {
        test::render (*e, 1);
        // The expected value is built with the same float multiplications, which allows exact
        // comparison. The right channel tracks -0.5 times it.
        expected *= 0.9995f;
        ASSERT_EQ (e->view().output.state.dcBlocker[1], expected) << i;
        ASSERT_EQ (e->view().output.state.dcBlocker[3], -0.5f * expected) << i;
    }
}

TEST (OutputChain, SwitchedOffStagesKeepTheirStates)
{
    struct Case
    {
        const char* name;
        int material; // 0 Bright, 1 Mellow (no brightness weights), 2 Steel
        int woodTone; // 0 Smooth
        float reverb;
    };

    const Case cases[] = { { "Mellow, Smooth, dry", 1, 0, 0.0f },
                           { "Bright, Wood, reverb", 0, 1, 0.3f },
                           { "Steel, Wood + Bow Drift, dry", 2, 2, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ParameterSnapshot p;
        p.stringMaterial = c.material;
        p.body = c.woodTone;
        p.reverbAmount = c.reverb;
        auto e = test::preparedEngine (48000.0, p);
        bowNoteByHand (*e);

        auto set = TestSetUp::of (*e);
        // Each 0.25 or 1.3 value is a marker: after 256 samples it has changed exactly when its
        // stage ran.
        set.output.brightness[0].s1 = 0.25f;
        set.output.state.brightnessGain = 1.3f;
        set.output.woodBody.modes.y1[0] = 0.25f;
        set.output.woodBody.modes.input1 = 0.25f;
        // The reverb object must exist even for dry cases, so that its marker can be checked.
        ASSERT_NE (set.output.reverb, nullptr);
        set.output.reverb->dampState[0] = 0.25f;

        test::render (*e, 256);

        const bool brightnessRuns = c.material != 1;
        const bool woodRuns = c.woodTone != 0;
        const bool reverbRuns = c.reverb > 0.0f;
        const auto output = e->view().output;
        EXPECT_EQ (output.brightness[0].s1 != 0.25f, brightnessRuns);
        EXPECT_EQ (output.state.brightnessGain != 1.3f, brightnessRuns);
        EXPECT_EQ (output.woodBody.modes.input1 != 0.25f, woodRuns);
        EXPECT_EQ (output.woodBody.modes.y1[0] != 0.25f, woodRuns);
        EXPECT_EQ (output.reverb->dampState[0] != 0.25f, reverbRuns);
    }
}

TEST (OutputChain, DecimatesOnlyWhenOversampling)
{
    struct Case
    {
        double rate;
        int enginePerOutput;
    };

    // 44.1 and 48 kHz run two engine samples per output sample, while 96 and 192 kHz run one.
    for (const auto& c : { Case { 44100.0, 2 }, Case { 48000.0, 2 }, Case { 96000.0, 1 }, Case { 192000.0, 1 } })
    {
        auto e = test::preparedEngine (c.rate);
        bowNoteByHand (*e);
        test::render (*e, 10);

        const auto view = e->view();
        // Ten output samples advance the engine clock by 10 × enginePerOutput samples at
        // internalRate, so at 48 kHz that is 20 engine samples.
        EXPECT_NEAR (view.time, 10 * c.enginePerOutput / view.internalRate, 1.0e-9) << c.rate;

        // The decimators' histories hold the engine's newest samples only
        // when they decimate.
        bool heard = false;
        for (const auto* decimator : { &view.output.decimatorLeft, &view.output.decimatorRight })
            for (const auto& phase : decimator->history)
                for (const float x : phase)
                    heard = heard || x != 0.0f;
        // Without decimation the histories must stay all zero.
        EXPECT_EQ (heard, c.enginePerOutput == 2) << c.rate;
    }
}

TEST (OutputChain, RenderingIsDeterministicAndIndependentOfBlockSize)
{
    constexpr int total = 9600;
    ParameterSnapshot p;
    p.body = 2; // every stage and every generator in use
    p.reverbAmount = 0.4f;

    test::Player once (p);
    once.noteOn (64);
    const auto reference = test::render (*once.engine, total);

    float peak = 0.0f;
    for (const float x : reference.left)
        peak = std::max (peak, std::fabs (x));
    // Guards against a silent render, which would make the equality checks below meaningless.
    ASSERT_GT (peak, 0.01f);

    test::Player again (p);
    again.noteOn (64);
    const auto repeated = test::render (*again.engine, total);
    EXPECT_TRUE (reference.left == repeated.left);
    EXPECT_TRUE (reference.right == repeated.right);

    test::Player chunked (p);
    chunked.noteOn (64);
    std::vector<float> left (total), right (total);
    // Cycling 1, 17 and 64 covers 9594 samples in 117 rounds, then adds one sample of 1 and a
    // final chunk cut from 17 to 5 to reach 9600.
    const int chunks[] = { 1, 17, 64 };
    for (int done = 0, k = 0; done < total; ++k)
    {
        const int n = std::min (chunks[k % 3], total - done);
        chunked.engine->renderBlock (left.data() + done, right.data() + done, n);
        done += n;
    }

    EXPECT_TRUE (reference.left == left);
    EXPECT_TRUE (reference.right == right);
}

TEST (OutputChain, FollowingTheBowAgainWithTheSameInputsLeavesWhatAFullStepWouldSet)
{
    // A chain that skips repeated calls against one that computes every call
    // from scratch, through repeated inputs, inputs that come back after a
    // change, a force target of 0 (the force stays what it was) and
    // brightness values set from outside in between.
    StringMaterial material = stringMaterial (MaterialChoice::bright);
    OutputChain chain;

    struct Step
    {
        float forceTarget, weight, contact;
        float setForce, setTarget; // NaN: leave as they are
        float perForce;
    };

    // NaN serves as the "leave as is" marker because it cannot equal any value that is meant to be
    // set.
    const float keep = std::numeric_limits<float>::quiet_NaN();
    const Step steps[] = {
        { 0.6f, 0.1f, 0.5f, keep, keep, 15.0f },   { 0.6f, 0.1f, 0.5f, keep, keep, 15.0f },
        { 0.6f, 0.1f, 0.5f, keep, 1.3f, 15.0f },   { 0.0f, 0.1f, 0.5f, keep, keep, 15.0f },
        { 0.0f, 0.1f, 0.5f, 0.2f, keep, 15.0f },   { 0.0f, 0.1f, 0.5f, keep, keep, 15.0f },
        { 0.3f, -0.4f, 0.9f, keep, keep, 15.0f },  { 0.6f, 0.1f, 0.5f, keep, keep, 15.0f },
        { 0.6f, 0.1f, 0.5f, keep, keep, 0.0f },    { 0.6f, 0.1f, 0.5f, 0.9f, 0.7f, 0.0f },
        { -0.0f, 0.1f, 0.5f, keep, keep, 15.0f },  { 0.0f, 0.1f, 0.5f, keep, keep, 15.0f },
    };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        const Step& step = steps[i];
        SCOPED_TRACE (testing::Message() << "step " << i);

        if (! std::isnan (step.setForce))
            TestSetUp::of (chain).state.brightnessForce = step.setForce;
        if (! std::isnan (step.setTarget))
            TestSetUp::of (chain).state.brightnessTarget = step.setTarget;

        material.brightnessPerForce = step.perForce;

        OutputChain fresh;
        // fresh copies the state before either call runs, so both chains apply this step to the
        // same starting values.
        TestSetUp::of (fresh).state = chain.view().state;
        fresh.followBow (step.forceTarget, step.weight, step.contact, material);
        chain.followBow (step.forceTarget, step.weight, step.contact, material);

        const auto& followed = chain.view().state;
        const auto& fromScratch = fresh.view().state;
        // Bitwise comparison also separates -0 from +0, which EXPECT_EQ on floats would treat as
        // equal.
        EXPECT_EQ (std::memcmp (&followed.brightnessForce, &fromScratch.brightnessForce, sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (&followed.brightnessTarget, &fromScratch.brightnessTarget, sizeof (float)), 0);
    }
}
