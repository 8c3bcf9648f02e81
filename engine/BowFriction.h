#pragma once

#include "engine/Lanes.h"
#include "engine/StringTable.h"

#include <cstdint>
#include <limits>

namespace tovalin
{

// One bow-hair contact on each of the four strings (lane i is string i):
// hyperbolic friction curve, stick/slip state, a heat memory that softens the
// rosin and a jittered sticking limit. Every field holds one value per
// string, so that the strings' vector step can load each as one vector.
struct BowFriction
{
    // Every string's contact starts with the rosin of stringAndBow, sticking
    // at its static friction.
    BowFriction() noexcept
    {
        for (int i = 0; i < stringCount; ++i)
        {
            useRosin (i);
            stickLimit[i] = staticFriction[i];
        }
    }

    alignas (16) float staticFriction[stringCount];
    alignas (16) float dynamicFriction[stringCount];
    alignas (16) float velocityScale[stringCount];
    alignas (16) float thresholdJitter[stringCount] = {};
    alignas (16) float heatGain[stringCount];
    alignas (16) float heatHalfPoint[stringCount];
    alignas (16) float heatSoftening[stringCount];
    alignas (16) float fastHeatPole[stringCount] = {};
    alignas (16) float slowHeatPole[stringCount] = {};
    alignas (16) float slowHeatShare[stringCount];
    alignas (16) int32_t sticking[stringCount] = { -1, -1, -1, -1 }; // all bits set while the contact sticks, 0 while it slips
    alignas (16) float slipVelocity[stringCount] = {};
    alignas (16) float fastHeat[stringCount] = {};
    alignas (16) float slowHeat[stringCount] = {};
    alignas (16) float jitter[stringCount] = {};
    alignas (16) float stickLimit[stringCount];
    alignas (16) uint32_t noiseState[stringCount] = {};

    // String i's friction and heat coefficients as stringAndBow has them for
    // the rosin (the heat poles, which follow the rate, stay).
    void useRosin (int i) noexcept
    {
        staticFriction[i] = stringAndBow.staticFriction;
        dynamicFriction[i] = stringAndBow.dynamicFriction;
        velocityScale[i] = stringAndBow.velocityScale;
        heatGain[i] = stringAndBow.heatGain;
        heatHalfPoint[i] = stringAndBow.heatHalfPoint;
        heatSoftening[i] = stringAndBow.heatSoftening;
        slowHeatShare[i] = stringAndBow.slowHeatShare;
    }

    bool isSticking (int i) const noexcept { return sticking[i] != 0; }

    // The friction's velocity correction for every string at this contact;
    // updates the contact state of the strings in `commit`.
    template <class Kit>
    typename Kit::Float4 solveLanes (typename Kit::Float4 bowVelocity, typename Kit::Float4 force, typename Kit::Float4 stringVelocity,
                                     typename Kit::Mask4 commit) noexcept;

    // The contact's velocity correction for every string: the friction
    // solution, the ideal stick-slip cycle (which sticks where idealSticking
    // is set), or a blend of both.
    template <class Kit>
    typename Kit::Float4 stepLanes (typename Kit::Float4 bowVelocity, typename Kit::Float4 force, typename Kit::Float4 incoming,
                                    typename Kit::Float4 blend, typename Kit::Mask4 idealSticking) noexcept;

    // stepLanes for a contact that no string presses (every force a zero of
    // either sign), as after a retune contact B is: each string then slips
    // freely with no correction, no grip and no heat from friction, so
    // neither the quadratic, nor the friction curve, nor the ideal cycle has
    // anything to give. What the full solve stores is computed here with its
    // own operations: the sticking limit, the slip, and the heat decay with
    // its zero of power. While no string holds heat, the rosin-softening
    // ratio is a zero of either sign (finite softening, a half point neither
    // zero nor NaN), one minus it exactly 1, and its division is left out.
    // Returns false, having changed nothing, unless every string is such a
    // string; the caller then takes stepLanes.
    template <class Kit>
    bool slideFreely (typename Kit::Float4 bowVelocity, typename Kit::Float4 force, typename Kit::Float4 incoming,
                      typename Kit::Float4& correction) noexcept;

    // Returns the velocity correction the friction adds to string i at this
    // contact and updates the string's contact state.
    float solve (int i, float bowVelocity, float force, float stringVelocity) noexcept
    {
        using Kit = lanes::Portable;
        using Float4 = Kit::Float4;
        return solveLanes<Kit> (Float4::splat (bowVelocity), Float4::splat (force), Float4::splat (stringVelocity), Kit::Mask4::only (i))
            .lane (i);
    }

private:
    // 1000 times the friction power, and each heat store's decay towards it.
    template <typename Float4>
    QUILLMERE_LANE void heatFrom (Float4 thousandPower, Float4 fastHeatNow, Float4 slowHeatNow, Float4& newFast, Float4& newSlow) const noexcept
    {
        const Float4 fastPole = Float4::load (fastHeatPole);
        const Float4 slowPole = Float4::load (slowHeatPole);
        const Float4 slowShare = Float4::load (slowHeatShare);
        newFast = flushTiny (fastHeatNow * fastPole + thousandPower * (1.0f - slowShare) * (1.0f - fastPole));
        newSlow = flushTiny (slowHeatNow * slowPole + thousandPower * slowShare * (1.0f - slowPole));
    }

    // solveLanes' last phase: stores the new state of the strings in commit
    // (all of them, unless some follow the ideal cycle alone) and keeps the
    // others'; a string in commit whose contact sticks again draws a new
    // jitter.
    template <class Kit>
    QUILLMERE_LANE void commitLanes (typename Kit::Mask4 commit, typename Kit::Mask4 resticks, typename Kit::Float4 newStickLimit,
                                     typename Kit::Mask4 newSticking, typename Kit::Float4 newSlip, typename Kit::Float4 newFast,
                                     typename Kit::Float4 newSlow) noexcept
    {
        using Float4 = typename Kit::Float4;
        using Mask4 = typename Kit::Mask4;
        using Bits4 = typename Kit::Bits4;

        if (everyLane (commit))
        {
            newStickLimit.store (stickLimit);
            newSticking.store (sticking);
            newSlip.store (slipVelocity);
            newFast.store (fastHeat);
            newSlow.store (slowHeat);
        }
        else
        {
            choose (commit, newStickLimit, Float4::load (stickLimit)).store (stickLimit);
            choose (commit, newSticking, Mask4::load (sticking)).store (sticking);
            choose (commit, newSlip, Float4::load (slipVelocity)).store (slipVelocity);
            choose (commit, newFast, Float4::load (fastHeat)).store (fastHeat);
            choose (commit, newSlow, Float4::load (slowHeat)).store (slowHeat);
        }

        const Mask4 restickCommitted = both (resticks, commit);

        if (anyLane (restickCommitted))
        {
            const Bits4 noise = Bits4::load (noiseState);
            const Bits4 drawn = xorshift (noise);
            choose (restickCommitted, drawn, noise).store (noiseState);
            choose (restickCommitted, bipolarFrom (drawn), Float4::load (jitter)).store (jitter);
        }
    }

    // Whether every factor of the friction power is finite, so that a zero
    // force heats nothing.
    template <typename Float4>
    QUILLMERE_LANE static auto finitePower (Float4 relative, Float4 scale, Float4 muExcess, Float4 muD, Float4 heatGainNow) noexcept
    {
        return both (both (both (relative < Float4::splat (1.0e30f), scale >= Float4::splat (1.0e-6f)),
                           both (scale < Float4::splat (1.0e15f), magnitude (muExcess) < Float4::splat (1.0e15f))),
                     both (magnitude (muD) < Float4::splat (1.0e30f), magnitude (heatGainNow) < Float4::splat (1.0e30f)));
    }
};

// Hot rosin grips less: heat pulls the static coefficient towards the dynamic
// one, by at most heatSoftening of the difference. The friction curve is
// mu (v) = muD + (muE - muD) scale / (scale + v).
template <class Kit>
typename Kit::Float4 BowFriction::solveLanes (typename Kit::Float4 bowVelocity, typename Kit::Float4 force,
                                              typename Kit::Float4 stringVelocity, typename Kit::Mask4 commit) noexcept
{
    using Float4 = typename Kit::Float4;
    using Mask4 = typename Kit::Mask4;

    const Float4 zero = Float4::zero();
    const Float4 muD = Float4::load (dynamicFriction);
    const Float4 scale = Float4::load (velocityScale);
    const Float4 heatGainNow = Float4::load (heatGain);
    const Float4 fastHeatNow = Float4::load (fastHeat);
    const Float4 slowHeatNow = Float4::load (slowHeat);
    const Mask4 stickingNow = Mask4::load (sticking);
    const Float4 slipNow = Float4::load (slipVelocity);
    const Float4 jitterNow = Float4::load (jitter);

    const Float4 heat = fastHeatNow + slowHeatNow;
    const Float4 muE = muD + (Float4::load (staticFriction) - muD)
                                 * (1.0f - Float4::load (heatSoftening) * heat / (heat + Float4::load (heatHalfPoint)));
    const Float4 muExcess = muE - muD;
    const Float4 newStickLimit = stdMax ((1.0f + Float4::load (thresholdJitter) * jitterNow) * muE, muD);

    const Float4 dv = bowVelocity - stringVelocity;
    const Float4 relative = magnitude (dv);

    // The bow barely touches: no grip, but the slip still counts for the
    // rosin noise and the heat. A sticking contact holds up to its limit.
    const Mask4 free = force <= Float4::splat (1.0e-6f);
    const Mask4 holds = butNot (both (stickingNow, newStickLimit * force >= relative), free);

    // Otherwise the slip velocity v > 0 with |dv| - v = force mu (v), a
    // quadratic in v, for the strings that need it; without a positive root
    // the contact sticks again. A string that no bow touches needs neither
    // it nor the friction curve: the step skips both when no string that
    // takes this solution does.
    const Mask4 needsRoot = butNot (Mask4::all(), either (free, holds));
    Float4 v = zero;
    Mask4 slips = Mask4::none();

    if (anyLane (both (needsRoot, commit)))
    {
        const Float4 forceMuD = force * muD;
        const Float4 t = forceMuD + scale - relative;
        const Float4 c = (forceMuD - relative) * scale + muExcess * force * scale;
        const Float4 q = t * t - 4.0f * c;
        const Mask4 rootExists = q >= zero;
        v = zeroUnless (rootExists, (squareRoot (q) - t) * Float4::splat (0.5f));
        slips = both (needsRoot, both (rootExists, v > zero));
    }

    const Mask4 resticks = butNot (needsRoot, slips);

    const Float4 reduced = relative - v;
    const Float4 correction = choose (free, zero, choose (slips, choose (dv >= zero, reduced, -reduced), dv));

    // Friction power: a free contact at the slip |dv| (nothing when no bow
    // touches and every factor is finite: the product is then a zero,
    // whatever the friction, and a zero of either sign leaves the heat below
    // exactly as it would), a slipping one at v.
    const Mask4 untouched = both (both (free, force == zero), finitePower (relative, scale, muExcess, muD, heatGainNow));
    const Mask4 heats = butNot (either (free, slips), untouched);
    Float4 power = zero;

    if (anyLane (both (heats, commit)))
    {
        const Float4 slip = choose (free, relative, v);
        const Float4 friction = muD + muExcess * scale / (scale + slip);
        power = zeroUnless (heats, friction * force * heatGainNow * slip);
    }

    Float4 newFast, newSlow;
    heatFrom (1000.0f * power, fastHeatNow, slowHeatNow, newFast, newSlow);

    // The new state, in the strings that take this solution.
    const Float4 newSlip = choose (free, relative, choose (slips, v, zeroWhere (resticks, slipNow)));
    const Mask4 newSticking = either (holds, resticks);
    commitLanes<Kit> (commit, resticks, newStickLimit, newSticking, newSlip, newFast, newSlow);

    return correction;
}

template <class Kit>
typename Kit::Float4 BowFriction::stepLanes (typename Kit::Float4 bowVelocity, typename Kit::Float4 force, typename Kit::Float4 incoming,
                                             typename Kit::Float4 blend, typename Kit::Mask4 idealSticking) noexcept
{
    using Float4 = typename Kit::Float4;
    using Mask4 = typename Kit::Mask4;

    const Mask4 solveOnly = either (blend <= Float4::zero(), force <= Float4::splat (1.0e-6f));
    const Mask4 idealOnly = butNot (blend >= Float4::splat (1.0f), solveOnly);

    const Float4 dv = bowVelocity - incoming;
    const Float4 limit = force * Float4::load (dynamicFriction);
    const Float4 ideal = choose (idealSticking, dv, stdMin (stdMax (dv, -limit), limit));

    const Float4 solved = solveLanes<Kit> (bowVelocity, force, incoming, butNot (Mask4::all(), idealOnly));

    // The ideal cycle alone leaves heat and jitter as they are.
    if (anyLane (idealOnly))
    {
        choose (idealOnly, idealSticking, Mask4::load (sticking)).store (sticking);
        choose (idealOnly, zeroWhere (idealSticking, magnitude (dv)), Float4::load (slipVelocity)).store (slipVelocity);
    }

    return choose (solveOnly, solved, choose (idealOnly, ideal, solved + blend * (ideal - solved)));
}

template <class Kit>
bool BowFriction::slideFreely (typename Kit::Float4 bowVelocity, typename Kit::Float4 force, typename Kit::Float4 incoming,
                               typename Kit::Float4& correction) noexcept
{
    using Float4 = typename Kit::Float4;
    using Mask4 = typename Kit::Mask4;

    const Float4 zero = Float4::zero();

    if (! everyLane (force == zero))
        return false;

    const Float4 muD = Float4::load (dynamicFriction);
    const Float4 scale = Float4::load (velocityScale);
    const Float4 heatGainNow = Float4::load (heatGain);
    const Float4 fastHeatNow = Float4::load (fastHeat);
    const Float4 slowHeatNow = Float4::load (slowHeat);
    const Float4 heat = fastHeatNow + slowHeatNow;
    const Float4 softening = Float4::load (heatSoftening);
    const Float4 halfPoint = Float4::load (heatHalfPoint);

    const Mask4 ratioIsZero = both (heat == zero, both (magnitude (softening) < Float4::splat (std::numeric_limits<float>::infinity()),
                                                       magnitude (halfPoint) > zero));
    const Float4 unsoftened = everyLane (ratioIsZero) ? Float4::splat (1.0f) : 1.0f - softening * heat / (heat + halfPoint);
    const Float4 muE = muD + (Float4::load (staticFriction) - muD) * unsoftened;
    const Float4 muExcess = muE - muD;

    const Float4 relative = magnitude (bowVelocity - incoming);

    // A zero force heats nothing only while every factor of the power is
    // finite; otherwise the full solve computes it.
    if (! everyLane (finitePower (relative, scale, muExcess, muD, heatGainNow)))
        return false;

    const Float4 newStickLimit = stdMax ((1.0f + Float4::load (thresholdJitter) * Float4::load (jitter)) * muE, muD);

    Float4 newFast, newSlow;
    heatFrom (1000.0f * zero, fastHeatNow, slowHeatNow, newFast, newSlow);

    newStickLimit.store (stickLimit);
    Mask4::none().store (sticking);
    relative.store (slipVelocity);
    newFast.store (fastHeat);
    newSlow.store (slowHeat);

    correction = zero;
    return true;
}

} // namespace tovalin
