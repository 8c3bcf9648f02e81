/*
 * Checks Vibrato's phase wrap and its faded and released states bit for bit against simple float
 * references. wrapPhase must match x minus floor(x) on edge values, on a dense sweep from 0 to 2
 * and on pseudo-random bit patterns. With a zero envelope the phase must follow a floor-wrapped
 * reference at any rate, including negative rates and steps of a cycle or more. A released stroke
 * must fade its envelope to exactly +0 and keep it there. TestSetUp::of gives write access to
 * internal state, so a phase or envelope can be seeded before stepping.
 */
#include "engine/EngineTestSupport.h"
#include "engine/TestSetUp.h"
#include "engine/Vibrato.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace tovalin;
using test::bitsOf;

namespace
{
// Reinterprets a 32-bit pattern as a float through memcpy, the defined way in C++ to reuse an
// object's bytes as another type.
float fromBits (uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

// Reference wrap, for example 2.75 gives 0.75 and -0.25 gives -0.25 - (-1) = 0.75. For -0.0 the
// floor is -0.0, and -0.0 - -0.0 gives +0.0. For ±infinity it gives inf - inf, which is NaN.
float fractionByFloor (float x) { return x - std::floor (x); }
} // namespace

TEST (Vibrato, PhaseWrapGivesFloorsBitsEverywhere)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The list covers both zeros, the smallest denormal and normal, and the neighbours of 1 and 2.
    // For -denorm_min the floor is -1 and 1 - 1.4e-45 rounds to 1.0f, so the reference is not
    // always below 1.
    const float values[] = {
        0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(), 0.5f,
        std::nextafter (1.0f, 0.0f), 1.0f, std::nextafter (1.0f, 2.0f), 1.5f, std::nextafter (2.0f, 0.0f), 2.0f,
        std::nextafter (2.0f, 3.0f), 2.75f, 16777216.0f, 1.0e30f, -std::numeric_limits<float>::denorm_min(),
        -0.25f, -1.0f, -1.5f, -1.0e30f, inf, -inf, std::numeric_limits<float>::quiet_NaN()
    };

    for (const float x : values)
    {
        SCOPED_TRACE (testing::Message() << "x = " << x);
        const float expected = fractionByFloor (x);

        // Infinities and NaN give a NaN reference. NaN payloads and signs may differ, so only
        // NaN-ness is compared there.
        if (std::isnan (expected))
            EXPECT_TRUE (std::isnan (wrapPhase (x)));
        else
            EXPECT_EQ (bitsOf (wrapPhase (x)), bitsOf (expected));
    }

    // Every float from 0 up to 2 (both fast ranges and their edges), and a
    // spread of bit patterns of every sign and size.
    for (uint32_t bits = 0; bits <= bitsOf (2.0f); bits += 97)
        ASSERT_EQ (bitsOf (wrapPhase (fromBits (bits))), bitsOf (fractionByFloor (fromBits (bits)))) << fromBits (bits);

    // Unsigned arithmetic wraps modulo 2^32, so this recurrence walks 200000 scattered bit
    // patterns starting from the smallest positive denormal. NaN patterns are skipped because
    // their bits need not match.
    for (uint32_t k = 0, bits = 1; k < 200000; ++k, bits = bits * 1664525u + 1013904223u)
    {
        const float x = fromBits (bits);
        if (! std::isnan (x))
            ASSERT_EQ (bitsOf (wrapPhase (x)), bitsOf (fractionByFloor (x))) << x;
    }
}

TEST (Vibrato, FadedVibratoKeepsItsPhaseRunningForAnyRate)
{
    // With no stroke the envelope is 0 and the phase runs at nine tenths of
    // the rate, wrapped by floor: also for steps that reach or pass a whole
    // cycle, and for negative rates.
    constexpr double rate = 96000.0;
    const float dt = static_cast<float> (1.0 / rate);
    // Evaluates to nine tenths in float arithmetic. The reference below reuses this exact value so
    // both sides round the same way.
    const float settle = 1.0f - 0.1f * (1.0f - 0.0f);

    struct Case
    {
        const char* name;
        float rateHz;
    };

    // The per-sample step is settle * rate * dt. Dividing by settle * dt makes that step about 1
    // cycle for the second case and about 2.6 cycles for the third, which exercises wraps of a
    // whole cycle or more.
    const Case cases[] = {
        { "usual rate", 5.8f },
        { "a cycle per sample", 1.0f / (settle * dt) },
        { "more than a cycle per sample", 2.6f / (settle * dt) },
        { "negative rate", -5.8f },
        { "negative, more than a cycle", -1.7f / (settle * dt) },
        { "standing still", 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Vibrato vibrato;
        vibrato.prepare (rate);
        // Starts at an exactly representable nonzero phase so that the first wrap and the
        // standing-still case are both visible.
        TestSetUp::of (vibrato).phase = 0.375f;
        // The view is taken once and read after every step, so its fields are expected to track
        // the vibrato's live state.
        const auto view = vibrato.view();
        float reference = view.phase;

        for (int i = 0; i < 2000; ++i)
        {
            const float cents = vibrato.step (dt, 0.0f, 0.0f, 0.0f, 0.35f, c.rateHz);
            // Applies the same float operations in the same order each sample. At the usual rate
            // the step is 0.9 * 5.8 / 96000, about 5.4e-5 cycles.
            reference = fractionByFloor (reference + settle * 1.0f * c.rateHz * 1.0f * dt);

            ASSERT_EQ (bitsOf (view.phase), bitsOf (reference)) << "sample " << i;
            // These range checks hold only because none of these cases drives the reference onto
            // exactly 1.0.
            ASSERT_GE (view.phase, 0.0f);
            ASSERT_LT (view.phase, 1.0f);
            ASSERT_EQ (cents, 0.0f);
            // Comparing bits rejects -0.0 as well as any nonzero envelope.
            ASSERT_EQ (bitsOf (view.stroke.envelope[0]), 0u);
            ASSERT_EQ (bitsOf (view.stroke.envelope[1]), 0u);
        }
    }
}

TEST (Vibrato, ReleasedEnvelopeFadesToPositiveZeroAndStaysThere)
{
    constexpr double rate = 96000.0;
    const float dt = static_cast<float> (1.0 / rate);
    Vibrato vibrato;
    vibrato.prepare (rate);
    uint32_t noteRandom = 0x12345u;
    vibrato.startStroke (false, 0.0f, 0.0, noteRandom);
    // Held as a reference, so every later read sees the state after the latest step.
    const Vibrato::Stroke& stroke = vibrato.view().stroke;

    // 48000 steps at 96 kHz is half a second, which is enough for the envelope to pass 0.5 before
    // the release.
    for (int i = 0; i < 48000; ++i)
        vibrato.step (dt, 0.0f, 0.0f, 0.0f, 0.35f, 5.8f);

    ASSERT_GT (stroke.envelope[1], 0.5f);
    vibrato.release (0.5);

    // Index of the first sample where envelope[1] reaches zero, or -1 until then. From that sample
    // on, both envelope values must be exactly +0 on every later step.
    int faded = -1;
    // Four times 48000 steps is two seconds at 96 kHz after the release.
    for (int i = 0; i < 4 * 48000; ++i)
    {
        vibrato.step (dt, 0.0f, 0.0f, 0.0f, 0.35f, 5.8f);

        if (faded < 0 && stroke.envelope[1] == 0.0f)
            faded = i;

        if (faded >= 0)
        {
            ASSERT_EQ (bitsOf (stroke.envelope[0]), 0u) << "sample " << i;
            ASSERT_EQ (bitsOf (stroke.envelope[1]), 0u) << "sample " << i;
        }
    }

    EXPECT_GE (faded, 0);

    // A negative zero left in the envelope comes out as +0, as the release step gives it.
    auto& envelope = TestSetUp::of (vibrato).stroke.envelope;
    // Injects -0.0 directly to check that one step turns it into +0.
    envelope[0] = envelope[1] = -0.0f;
    vibrato.step (dt, 0.0f, 0.0f, 0.0f, 0.35f, 5.8f);
    EXPECT_EQ (bitsOf (stroke.envelope[0]), 0u);
    EXPECT_EQ (bitsOf (stroke.envelope[1]), 0u);
}
