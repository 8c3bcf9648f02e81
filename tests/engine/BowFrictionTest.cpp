/*
 * Tests the per-lane bow-string friction solver. Contact fixes one lane and sets it up as the
 * engine does: heat poles for 1 ms and 150 ms, a noise seed and a start state of sticking or
 * slipping. Each test may preset heat or jitter, makes one or more solve calls, then compares the
 * returned velocity correction, the stick limit, the slip velocity, the heat memories and the
 * noise state with hand-derived values. frictionCurve restates the friction law and
 * referenceXorshift restates the generator, so both can be predicted independently of the solver.
 */
#include "engine/BowFriction.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovalin;

namespace
{
constexpr double rate = 96000.0;

// One string's contact (the contacts of all four strings live in one
// BowFriction, a lane each) as the engine sets it up at 96 kHz: mu_s 0.8,
// mu_d 0.3, V 0.1.
struct Contact
{
    static constexpr int lane = 2;
    BowFriction lanes;

    explicit Contact (bool startSticking)
    {
        // exp(−1000/96000) is a one-pole for a 1 ms time constant: after 96 samples its power is
        // e⁻¹.
        lanes.fastHeatPole[lane] = static_cast<float> (std::exp (-1000.0 / rate));
        lanes.slowHeatPole[lane] = static_cast<float> (std::exp (-1000.0 / (150.0 * rate)));
        lanes.noiseState[lane] = 0x5EEDu;
        // startSticking stores −1 and otherwise 0; sticking() reads the state back through
        // isSticking.
        lanes.sticking[lane] = startSticking ? -1 : 0;
    }

    float solve (float bowVelocity, float force, float stringVelocity) { return lanes.solve (lane, bowVelocity, force, stringVelocity); }

    bool sticking() const { return lanes.isSticking (lane); }
    float slipVelocity() const { return lanes.slipVelocity[lane]; }
    float& fastHeat() { return lanes.fastHeat[lane]; }
    float& slowHeat() { return lanes.slowHeat[lane]; }
    float& jitter() { return lanes.jitter[lane]; }
    float& thresholdJitter() { return lanes.thresholdJitter[lane]; }
    float stickLimit() const { return lanes.stickLimit[lane]; }
    uint32_t noiseState() const { return lanes.noiseState[lane]; }
    float fastHeatPole() const { return lanes.fastHeatPole[lane]; }
    float slowHeatPole() const { return lanes.slowHeatPole[lane]; }
};

// mu_d + (mu_e − mu_d) · V/(V + v) equals mu_e at v = 0 and falls towards mu_d as v grows. For
// example, with 0.8, 0.3 and V = 0.1, at v = 0.1 it gives 0.3 + 0.5 · 0.5 = 0.55.
double frictionCurve (const Contact& c, double muE, double v)
{
    const double muD = c.lanes.dynamicFriction[Contact::lane];
    const double scale = c.lanes.velocityScale[Contact::lane];
    return muD + (muE - muD) * scale / (scale + v);
}

// 32-bit xorshift with shifts 13, 17 and 5, the draw the solver is expected to make once per
// restick.
uint32_t referenceXorshift (uint32_t x)
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
} // namespace

TEST (BowFriction, NoForceSlipsFreelyWithoutCorrection)
{
    // Zero force, and a force of 1e-6, both count as no contact: no correction, even when starting
    // stuck. The last case also has no relative velocity.
    const struct { float bow, string, force; } cases[] = {
        { 0.4f, -0.1f, 0.0f }, { -0.3f, 0.2f, 0.0f }, { 0.4f, -0.1f, 1.0e-6f }, { 0.0f, 0.0f, 0.0f }
    };

    for (const auto& c : cases)
    {
        Contact contact (true);
        EXPECT_EQ (contact.solve (c.bow, c.force, c.string), 0.0f);
        EXPECT_FALSE (contact.sticking());
        EXPECT_EQ (contact.slipVelocity(), std::fabs (c.bow - c.string));
        EXPECT_EQ (contact.noiseState(), 0x5EEDu);

        // Only a touching bow (force above zero) that slips warms the rosin.
        EXPECT_EQ (contact.fastHeat() > 0.0f, c.force > 0.0f && c.bow != c.string) << c.force;
    }
}

TEST (BowFriction, StickingContactHoldsUpToItsLimit)
{
    // The limit is 0.8 times the force. So 0.81 at force 1 slips, −0.5 at force 0.5 exceeds 0.4
    // and slips, and zero velocity holds even under a tiny force.
    const struct { float dv, force; bool holds; } cases[] = {
        { 0.5f, 1.0f, true },   { -0.79f, 1.0f, true }, { 0.8f, 1.0f, true }, // limit 0.8 x force, inclusive
        { 0.81f, 1.0f, false }, { -0.5f, 0.5f, false }, { 0.0f, 0.01f, true },
    };

    for (const auto& c : cases)
    {
        Contact contact (true);
        const float correction = contact.solve (c.dv, c.force, 0.0f);
        EXPECT_EQ (contact.stickLimit(), 0.8f);
        EXPECT_EQ (contact.sticking(), c.holds) << c.dv;

        if (c.holds)
        {
            // While stuck, the correction cancels the whole relative velocity, so the string moves
            // with the bow.
            EXPECT_EQ (correction, c.dv);
            EXPECT_EQ (contact.slipVelocity(), 0.0f);
            EXPECT_EQ (contact.fastHeat(), 0.0f);
            EXPECT_EQ (contact.noiseState(), 0x5EEDu);
        }
    }
}

TEST (BowFriction, SlipVelocitySolvesTheFrictionBalance)
{
    const struct { float bow, string, force; bool startSticking; } cases[] = {
        { 0.5f, -0.5f, 0.5f, false }, { -0.2f, 0.6f, 0.3f, false }, { 0.3f, -0.7f, 1.0f, true },
        { 2.0f, 0.0f, 2.0f, false },  { 0.1f, 0.4f, 0.05f, true },
    };

    for (const auto& c : cases)
    {
        Contact contact (c.startSticking);
        contact.fastHeat() = 0.3f; // some heat softens mu_e
        const float correction = contact.solve (c.bow, c.force, c.string);

        // h is the fast heat; the slow heat is 0. mu_e = 0.3 + 0.5 · (1 − 0.25 · 0.3/1.3) ≈
        // 0.7712.
        const double h = 0.3;
        const double muE = 0.3 + 0.5 * (1.0 - 0.25 * h / (h + 1.0));
        const double dv = static_cast<double> (c.bow) - c.string;
        const double v = contact.slipVelocity();

        ASSERT_FALSE (contact.sticking()) << c.bow;
        ASSERT_GT (v, 0.0);
        // The slip velocity must satisfy |dv| − v = force · μ(v): the velocity lost equals the
        // friction the force produces.
        EXPECT_NEAR (std::fabs (dv) - v, c.force * frictionCurve (contact, muE, v), 1.0e-5) << c.bow;
        // The relative velocity keeps its direction and shrinks to v.
        EXPECT_NEAR (correction, std::copysign (std::fabs (dv) - v, dv), 1.0e-6) << c.bow;
        EXPECT_NEAR (std::fabs (dv - correction), v, 1.0e-6) << c.bow;
        EXPECT_EQ (contact.noiseState(), 0x5EEDu);

        // Friction power heats both memories, 70 % fast and 30 % slow.
        const double power = frictionCurve (contact, muE, v) * c.force * 0.02 * v;
        EXPECT_NEAR (contact.fastHeat(), 0.3 * contact.fastHeatPole() + 1000.0 * power * 0.7 * (1.0 - contact.fastHeatPole()), 1.0e-6);
        EXPECT_NEAR (contact.slowHeat(), 1000.0 * power * 0.3 * (1.0 - contact.slowHeatPole()), 1.0e-8);
    }
}

TEST (BowFriction, SlippingContactResticksOnlyWithoutAPositiveRootAndDrawsANewJitter)
{
    Contact contact (false);
    contact.jitter() = 0.5f;
    contact.thresholdJitter() = 0.1f;

    // Small relative velocity under a firm bow: no positive slip velocity.
    const float correction = contact.solve (0.3f, 1.0f, 0.25f);
    EXPECT_TRUE (contact.sticking());
    EXPECT_EQ (contact.slipVelocity(), 0.0f);
    EXPECT_EQ (correction, 0.3f - 0.25f);

    const uint32_t x = referenceXorshift (0x5EEDu);
    EXPECT_EQ (contact.noiseState(), x);
    // The top 24 bits, divided by 2^23 and shifted down by 1, land in [−1, 1).
    EXPECT_EQ (contact.jitter(), static_cast<float> (x >> 8) / 8388608.0f - 1.0f);
    EXPECT_GE (contact.jitter(), -1.0f);
    EXPECT_LT (contact.jitter(), 1.0f);
    // The limit of this sample still used the old jitter.
    EXPECT_EQ (contact.stickLimit(), (1.0f + 0.1f * 0.5f) * 0.8f);

    // The same velocities while still sticking keep it and draw nothing.
    contact.solve (0.3f, 1.0f, 0.25f);
    EXPECT_EQ (contact.noiseState(), x);

    // A slipping contact that finds a root keeps slipping and draws nothing.
    Contact slipping (false);
    // dv = 1 at force 0.5 leaves a positive root, so no new jitter is drawn.
    slipping.solve (1.0f, 0.5f, 0.0f);
    EXPECT_FALSE (slipping.sticking());
    EXPECT_EQ (slipping.noiseState(), 0x5EEDu);
}

TEST (BowFriction, JitterVariesTheStickingLimitButNeverBelowDynamicFriction)
{
    // The limit is 0.8 · (1 + depth · jitter), floored at mu_d 0.3. For example, 0.1 and −1 give
    // 0.72, while 1 and −1 give 0 and are raised to 0.3.
    const struct { float depth, jitter, limit; } cases[] = {
        { 0.1f, -1.0f, 0.72f }, { 0.1f, 0.5f, 0.84f }, { 0.0f, 0.9f, 0.8f }, { 1.0f, -1.0f, 0.3f }, { 0.9f, -0.8f, 0.3f },
    };

    for (const auto& c : cases)
    {
        Contact contact (true);
        contact.thresholdJitter() = c.depth;
        contact.jitter() = c.jitter;
        contact.solve (0.0f, 1.0f, 0.0f);
        EXPECT_FLOAT_EQ (contact.stickLimit(), c.limit) << c.depth << " " << c.jitter;
    }

    // The lowered limit lets a relative velocity of 0.75 break the stick.
    Contact contact (true);
    contact.thresholdJitter() = 0.1f;
    contact.jitter() = -1.0f;
    contact.solve (0.75f, 1.0f, 0.0f);
    EXPECT_FALSE (contact.sticking());
}

TEST (BowFriction, HeatSoftensTheStaticCoefficientByAtMostAQuarterOfTheExcess)
{
    // mu_e = stickLimit with no jitter; the excess over mu_d is 0.5.
    const struct { float fast, slow, excessLeft; } cases[] = {
        { 0.0f, 0.0f, 1.0f }, { 0.6f, 0.4f, 0.875f }, { 0.0f, 1.0f, 0.875f }, { 3.0f, 0.0f, 0.8125f }, { 1.0e6f, 1.0e6f, 0.75f },
    };

    for (const auto& c : cases)
    {
        Contact contact (true);
        contact.fastHeat() = c.fast;
        contact.slowHeat() = c.slow;
        contact.solve (0.0f, 1.0f, 0.0f);
        EXPECT_NEAR (contact.stickLimit() - 0.3f, 0.5f * c.excessLeft, 1.0e-6f) << c.fast + c.slow;
        EXPECT_GT (contact.stickLimit() - 0.3f, 0.5f * 0.75f - 1.0e-6f);
    }
}

TEST (BowFriction, HeatDecaysWithOneAndOneHundredFiftyMillisecondsWhileSticking)
{
    Contact contact (true);
    contact.fastHeat() = 1.0f;
    contact.slowHeat() = 1.0f;

    // 96 samples at 96 kHz.
    const int oneMs = static_cast<int> (rate / 1000.0);
    // Bow and string both at 0.1 leave no relative velocity, so the contact stays stuck, generates
    // no power and the heat only decays.
    for (int n = 0; n < oneMs; ++n)
        contact.solve (0.1f, 1.0f, 0.1f);

    EXPECT_NEAR (contact.fastHeat(), std::exp (-1.0), 1.0e-4);
    EXPECT_NEAR (contact.slowHeat(), std::exp (-1.0 / 150.0), 1.0e-4);

    // After 150 ms the fast heat would be e⁻¹⁵⁰, far below the smallest float, so it must be
    // flushed to 0, while the slow heat reaches e⁻¹.
    for (int n = oneMs; n < 150 * oneMs; ++n)
        contact.solve (0.1f, 1.0f, 0.1f);

    EXPECT_EQ (contact.fastHeat(), 0.0f); // flushed, not denormal
    EXPECT_NEAR (contact.slowHeat(), std::exp (-1.0), 1.0e-3);
    EXPECT_TRUE (contact.sticking());
}
