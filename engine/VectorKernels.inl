// The engine's vector kernels, included by KernelsSse2.cpp and by
// KernelsAvx2.cpp, which compile them once for SSE2 and once for AVX2
// (x86-64-v3, without FMA). Everything here has internal linkage and touches
// the engine's structures only through their data members: no inline function
// or template of another header is instantiated here, so no code compiled for
// AVX2 can be shared with (and picked by the linker for) the rest of the
// engine.
//
// Every lane does exactly what the portable code does for one element, in
// the same order of operations; branches become masks that choose between
// results computed on every lane, and a state changes only in the lanes whose
// portable code would change it.

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__AVX2__)
 #include <immintrin.h>
#else
 #include <emmintrin.h>
#endif

namespace
{
using namespace tovalin;

using V = __m128;
using I = __m128i;

inline V splat (float x) noexcept { return _mm_set1_ps (x); }

// Aligned loads and stores: only for arrays whose type promises 16 bytes
// (alignas on the array, an aligned allocator, or a local); any other data
// goes through the unaligned forms.
inline V load (const float* p) noexcept { return _mm_load_ps (p); }
inline void store (float* p, V v) noexcept { _mm_store_ps (p, v); }
inline V loadMask (const int32_t* p) noexcept { return _mm_load_ps (reinterpret_cast<const float*> (p)); }
inline void storeMask (int32_t* p, V v) noexcept { _mm_store_ps (reinterpret_cast<float*> (p), v); }
inline I loadBits (const uint32_t* p) noexcept { return _mm_load_si128 (reinterpret_cast<const I*> (p)); }
inline void storeBits (uint32_t* p, I v) noexcept { _mm_store_si128 (reinterpret_cast<I*> (p), v); }

inline V add (V a, V b) noexcept { return _mm_add_ps (a, b); }
inline V sub (V a, V b) noexcept { return _mm_sub_ps (a, b); }
inline V mul (V a, V b) noexcept { return _mm_mul_ps (a, b); }
inline V div (V a, V b) noexcept { return _mm_div_ps (a, b); }

inline V allBits() noexcept { return _mm_castsi128_ps (_mm_set1_epi32 (-1)); }
inline V magnitude (V a) noexcept { return _mm_and_ps (a, _mm_castsi128_ps (_mm_set1_epi32 (0x7FFFFFFF))); }
inline V negate (V a) noexcept { return _mm_xor_ps (a, _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (0x80000000u)))); }
inline V both (V a, V b) noexcept { return _mm_and_ps (a, b); }
inline V either (V a, V b) noexcept { return _mm_or_ps (a, b); }
inline V butNot (V a, V b) noexcept { return _mm_andnot_ps (b, a); } // a and not b
inline V zeroUnless (V mask, V a) noexcept { return _mm_and_ps (mask, a); }

// mask ? a : b, lane by lane (masks have all bits of a lane set or none).
inline V choose (V mask, V a, V b) noexcept
{
#if defined(__AVX2__)
    return _mm_blendv_ps (b, a, mask);
#else
    return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b));
#endif
}

inline I chooseBits (V mask, I a, I b) noexcept
{
    return _mm_castps_si128 (choose (mask, _mm_castsi128_ps (a), _mm_castsi128_ps (b)));
}

// std::max (a, b) and std::min (a, b): (a < b) ? b : a and (b < a) ? b : a,
// which the instructions give with their operands swapped (also for NaN and
// for zeros of either sign).
inline V stdMax (V a, V b) noexcept { return _mm_max_ps (b, a); }
inline V stdMin (V a, V b) noexcept { return _mm_min_ps (b, a); }

// flushTiny: below 1e-15 in magnitude, an exact (positive) zero.
inline V flushTiny (V v) noexcept { return _mm_andnot_ps (_mm_cmplt_ps (magnitude (v), splat (1.0e-15f)), v); }

// xorshift32 on every lane, and bipolarFrom of the result.
inline I xorshift (I x) noexcept
{
    x = _mm_xor_si128 (x, _mm_slli_epi32 (x, 13));
    x = _mm_xor_si128 (x, _mm_srli_epi32 (x, 17));
    x = _mm_xor_si128 (x, _mm_slli_epi32 (x, 5));
    return x;
}

inline V bipolarFrom (I x) noexcept
{
    const V uniform = mul (_mm_cvtepi32_ps (_mm_srli_epi32 (x, 8)), splat (5.9604644775390625e-8f));
    return sub (mul (splat (2.0f), uniform), splat (1.0f));
}

//==============================================================================
// The four strings

// Where each string's oldest tap lies in a line's buffer, in floats: the
// start of its row with AVX2, the string's own element of it without.
struct TapPositions
{
    alignas (16) int32_t at[4];
};

inline TapPositions tapPositions (const DelayLines& line, const LaneTaps& taps) noexcept
{
    const I position = _mm_and_si128 (_mm_sub_epi32 (_mm_set1_epi32 (line.writeIndex - 2), _mm_load_si128 (reinterpret_cast<const I*> (taps.offset))),
                                      _mm_set1_epi32 (line.mask));
    TapPositions where;
#if defined(__AVX2__)
    _mm_store_si128 (reinterpret_cast<I*> (where.at), _mm_slli_epi32 (position, 2));
#else
    _mm_store_si128 (reinterpret_cast<I*> (where.at), _mm_add_epi32 (_mm_slli_epi32 (position, 2), _mm_setr_epi32 (0, 1, 2, 3)));
#endif
    return where;
}

// The Lagrange read of every lane: each string's four taps, one vector per
// tap (a row of the lines holds the four strings' values of one position, so
// string i's tap comes from element i of its own row), then
// tap + newer + older + oldest.
inline V readTaps (const float* data, const TapPositions& where, const LaneTaps& taps) noexcept
{
    const float* p0 = data + where.at[0];
    const float* p1 = data + where.at[1];
    const float* p2 = data + where.at[2];
    const float* p3 = data + where.at[3];

#if defined(__AVX2__)
    // Each string's four rows as two pairs of rows, string i's taps in
    // element i of each half; blends (not shuffles) pick them out, so that
    // one vector holds the oldest and older taps of all four strings and
    // another the tap and the newer one.
    const auto pick = [] (__m256 r0, __m256 r1, __m256 r2, __m256 r3) noexcept
    { return _mm256_blend_ps (_mm256_blend_ps (r0, r1, 0x22), _mm256_blend_ps (r2, r3, 0x88), 0xCC); };

    const __m256 early = pick (_mm256_loadu_ps (p0), _mm256_loadu_ps (p1), _mm256_loadu_ps (p2), _mm256_loadu_ps (p3));
    const __m256 late = pick (_mm256_loadu_ps (p0 + 8), _mm256_loadu_ps (p1 + 8), _mm256_loadu_ps (p2 + 8), _mm256_loadu_ps (p3 + 8));

    // (oldest, older) and (tap, newer) times their weights, which lie tap
    // by tap in the same order.
    const __m256 earlyProducts = _mm256_mul_ps (_mm256_loadu_ps (taps.weight[0]), early);
    const __m256 lateProducts = _mm256_mul_ps (_mm256_loadu_ps (taps.weight[2]), late);

    return add (add (add (_mm256_castps256_ps128 (lateProducts), _mm256_extractf128_ps (lateProducts, 1)),
                     _mm256_extractf128_ps (earlyProducts, 1)),
                _mm256_castps256_ps128 (earlyProducts));
#else
    const auto gather = [=] (int t) noexcept { return _mm_setr_ps (p0[4 * t], p1[4 * t], p2[4 * t], p3[4 * t]); };

    const V oldest = gather (0);
    const V older = gather (1);
    const V tap = gather (2);
    const V newer = gather (3);

    return add (add (add (mul (load (taps.weight[2]), tap), mul (load (taps.weight[3]), newer)),
                     mul (load (taps.weight[1]), older)),
                mul (load (taps.weight[0]), oldest));
#endif
}

inline V readLines (const DelayLines& line, const LaneTaps& taps) noexcept
{
    return readTaps (line.data, tapPositions (line, taps), taps);
}

// Writes one row (DelayLines::write); returns what it stored.
inline V writeLines (DelayLines& line, V values) noexcept
{
    const int32_t w = (line.writeIndex + 1) & line.mask;
    const V v = flushTiny (values);
    store (line.data + w * 4, v);

    if (w < DelayLines::guard)
        store (line.data + (w + line.length) * 4, v);

    line.writeIndex = w;
    return v;
}

// OnePoleLosses::process on every lane.
inline V lossStep (OnePoleLosses& loss, V x) noexcept
{
    const V pole = load (loss.pole);
    const V state = flushTiny (add (mul (sub (splat (1.0f), pole), x), mul (pole, load (loss.state))));
    store (loss.state, state);
    return mul (load (loss.gain), state);
}

// The same where only the lanes in `active` keep the new state.
inline V lossStep (OnePoleLosses& loss, V x, V active) noexcept
{
    const V pole = load (loss.pole);
    const V old = load (loss.state);
    const V state = flushTiny (add (mul (sub (splat (1.0f), pole), x), mul (pole, old)));
    store (loss.state, choose (active, state, old));
    return mul (load (loss.gain), state);
}

// BowFriction::solve on every lane; the lanes in `commit` take the new state.
inline V solveFriction (BowFriction& c, V bowVelocity, V force, V stringVelocity, V commit) noexcept
{
    const V one = splat (1.0f);
    const V zero = _mm_setzero_ps();
    const V muD = load (c.dynamicFriction);
    const V scale = load (c.velocityScale);
    const V heatGain = load (c.heatGain);
    const V fastHeat = load (c.fastHeat);
    const V slowHeat = load (c.slowHeat);
    const V sticking = loadMask (c.sticking);
    const V slipVelocity = load (c.slipVelocity);
    const V jitter = load (c.jitter);
    const I noise = loadBits (c.noiseState);

    const V heat = add (fastHeat, slowHeat);
    const V muE = add (muD, mul (sub (load (c.staticFriction), muD),
                                 sub (one, div (mul (load (c.heatSoftening), heat), add (heat, load (c.heatHalfPoint))))));
    const V muExcess = sub (muE, muD);
    const V stickLimit = stdMax (mul (add (one, mul (load (c.thresholdJitter), jitter)), muE), muD);

    const V dv = sub (bowVelocity, stringVelocity);
    const V relative = magnitude (dv);

    const V free = _mm_cmple_ps (force, splat (1.0e-6f));
    const V holds = butNot (both (sticking, _mm_cmpge_ps (mul (stickLimit, force), relative)), free);

    // The slip velocity from the quadratic, for the lanes that need it. A
    // string that no bow touches needs neither it nor the friction curve: the
    // vector step skips both when no lane that takes this solution does.
    const V needsRoot = butNot (allBits(), either (free, holds));
    V v = zero;
    V slips = zero;

    if (_mm_movemask_ps (both (needsRoot, commit)) != 0)
    {
        const V forceMuD = mul (force, muD);
        const V t = sub (add (forceMuD, scale), relative);
        const V cq = add (mul (sub (forceMuD, relative), scale), mul (mul (muExcess, force), scale));
        const V q = sub (mul (t, t), mul (splat (4.0f), cq));
        const V rootExists = _mm_cmpge_ps (q, zero);
        v = zeroUnless (rootExists, mul (sub (_mm_sqrt_ps (q), t), splat (0.5f)));
        slips = both (needsRoot, both (rootExists, _mm_cmpgt_ps (v, zero)));
    }

    const V resticks = butNot (needsRoot, slips);

    const V reduced = sub (relative, v);
    const V correction = choose (free, zero, choose (slips, choose (_mm_cmpge_ps (dv, zero), reduced, negate (reduced)), dv));

    // Friction power: a free contact at the slip |dv| (nothing when no bow
    // touches and every factor is finite), a slipping one at v.
    const V finiteFactors = both (both (both (_mm_cmplt_ps (relative, splat (1.0e30f)), _mm_cmpge_ps (scale, splat (1.0e-6f))),
                                        both (_mm_cmplt_ps (scale, splat (1.0e15f)), _mm_cmplt_ps (magnitude (muExcess), splat (1.0e15f)))),
                                  both (_mm_cmplt_ps (magnitude (muD), splat (1.0e30f)), _mm_cmplt_ps (magnitude (heatGain), splat (1.0e30f))));
    const V untouched = both (both (free, _mm_cmpeq_ps (force, zero)), finiteFactors);
    const V heats = butNot (either (free, slips), untouched);
    V power = zero;

    if (_mm_movemask_ps (both (heats, commit)) != 0)
    {
        const V slip = choose (free, relative, v);
        const V friction = add (muD, div (mul (muExcess, scale), add (scale, slip)));
        power = zeroUnless (heats, mul (mul (mul (friction, force), heatGain), slip));
    }

    const V thousandPower = mul (splat (1000.0f), power);
    const V fastPole = load (c.fastHeatPole);
    const V slowPole = load (c.slowHeatPole);
    const V slowShare = load (c.slowHeatShare);
    const V newFast = flushTiny (add (mul (fastHeat, fastPole), mul (mul (thousandPower, sub (one, slowShare)), sub (one, fastPole))));
    const V newSlow = flushTiny (add (mul (slowHeat, slowPole), mul (mul (thousandPower, slowShare), sub (one, slowPole))));

    // The new state, in the lanes that take this solution (all of them,
    // unless some follow the ideal cycle alone).
    const V newSlip = choose (free, relative, choose (slips, v, choose (resticks, zero, slipVelocity)));
    const V newSticking = either (holds, resticks);

    if (_mm_movemask_ps (commit) == 15)
    {
        store (c.stickLimit, stickLimit);
        storeMask (c.sticking, newSticking);
        store (c.slipVelocity, newSlip);
        store (c.fastHeat, newFast);
        store (c.slowHeat, newSlow);
    }
    else
    {
        store (c.stickLimit, choose (commit, stickLimit, load (c.stickLimit)));
        storeMask (c.sticking, choose (commit, newSticking, sticking));
        store (c.slipVelocity, choose (commit, newSlip, slipVelocity));
        store (c.fastHeat, choose (commit, newFast, fastHeat));
        store (c.slowHeat, choose (commit, newSlow, slowHeat));
    }

    // A contact that sticks again draws a new jitter.
    const V restickCommitted = both (resticks, commit);

    if (_mm_movemask_ps (restickCommitted) != 0)
    {
        const I drawn = xorshift (noise);
        storeBits (c.noiseState, chooseBits (restickCommitted, drawn, noise));
        store (c.jitter, choose (restickCommitted, bipolarFrom (drawn), jitter));
    }

    return correction;
}

// The contact's velocity correction: the friction solution, the ideal
// stick-slip cycle, or a blend of both (see contactStep in StringWaveguides.cpp).
inline V contactStep (BowFriction& c, V bowVelocity, V force, V incoming, V blend, V idealSticking) noexcept
{
    const V solveOnly = either (_mm_cmple_ps (blend, _mm_setzero_ps()), _mm_cmple_ps (force, splat (1.0e-6f)));
    const V idealOnly = butNot (_mm_cmpge_ps (blend, splat (1.0f)), solveOnly);

    const V dv = sub (bowVelocity, incoming);
    const V limit = mul (force, load (c.dynamicFriction));
    const V ideal = choose (idealSticking, dv, stdMin (stdMax (dv, negate (limit)), limit));

    const V solved = solveFriction (c, bowVelocity, force, incoming, butNot (allBits(), idealOnly));

    // The ideal cycle alone leaves heat and jitter as they are.
    if (_mm_movemask_ps (idealOnly) != 0)
    {
        storeMask (c.sticking, choose (idealOnly, idealSticking, loadMask (c.sticking)));
        store (c.slipVelocity, choose (idealOnly, butNot (magnitude (dv), idealSticking), load (c.slipVelocity)));
    }

    return choose (solveOnly, solved, choose (idealOnly, ideal, add (solved, mul (blend, sub (ideal, solved)))));
}

// contactStep for a contact that no lane presses (every force a zero of
// either sign), as after a retune contact B is: each lane then slips freely
// with no correction, no grip and no heat from friction, so neither the
// quadratic, nor the friction curve, nor the ideal cycle has anything to
// give. What the full solve stores is computed here with its own operations:
// the sticking limit, the slip, and the heat decay with its zero of power.
// While no lane holds heat, the rosin-softening ratio is a zero of either
// sign (finite softening, a half point neither zero nor NaN), one minus it
// exactly 1, and its division is left out. Returns false, having changed
// nothing, unless every lane is such a lane; the caller then takes
// contactStep.
inline bool slideFreely (BowFriction& c, V bowVelocity, V force, V incoming, V& correction) noexcept
{
    const V zero = _mm_setzero_ps();

    if (_mm_movemask_ps (_mm_cmpeq_ps (force, zero)) != 15)
        return false;

    const V one = splat (1.0f);
    const V muD = load (c.dynamicFriction);
    const V scale = load (c.velocityScale);
    const V heatGain = load (c.heatGain);
    const V fastHeat = load (c.fastHeat);
    const V slowHeat = load (c.slowHeat);
    const V heat = add (fastHeat, slowHeat);
    const V softening = load (c.heatSoftening);
    const V halfPoint = load (c.heatHalfPoint);

    const V ratioIsZero = both (_mm_cmpeq_ps (heat, zero),
                                both (_mm_cmplt_ps (magnitude (softening), splat (std::numeric_limits<float>::infinity())), _mm_cmpgt_ps (magnitude (halfPoint), zero)));
    const V unsoftened = _mm_movemask_ps (ratioIsZero) == 15 ? one : sub (one, div (mul (softening, heat), add (heat, halfPoint)));
    const V muE = add (muD, mul (sub (load (c.staticFriction), muD), unsoftened));
    const V muExcess = sub (muE, muD);

    const V relative = magnitude (sub (bowVelocity, incoming));

    // A zero force heats nothing only while every factor of the power is
    // finite; otherwise the full solve computes it.
    const V finiteFactors = both (both (both (_mm_cmplt_ps (relative, splat (1.0e30f)), _mm_cmpge_ps (scale, splat (1.0e-6f))),
                                        both (_mm_cmplt_ps (scale, splat (1.0e15f)), _mm_cmplt_ps (magnitude (muExcess), splat (1.0e15f)))),
                                  both (_mm_cmplt_ps (magnitude (muD), splat (1.0e30f)), _mm_cmplt_ps (magnitude (heatGain), splat (1.0e30f))));

    if (_mm_movemask_ps (finiteFactors) != 15)
        return false;

    const V stickLimit = stdMax (mul (add (one, mul (load (c.thresholdJitter), load (c.jitter))), muE), muD);

    const V thousandPower = mul (splat (1000.0f), zero);
    const V fastPole = load (c.fastHeatPole);
    const V slowPole = load (c.slowHeatPole);
    const V slowShare = load (c.slowHeatShare);
    const V newFast = flushTiny (add (mul (fastHeat, fastPole), mul (mul (thousandPower, sub (one, slowShare)), sub (one, fastPole))));
    const V newSlow = flushTiny (add (mul (slowHeat, slowPole), mul (mul (thousandPower, slowShare), sub (one, slowPole))));

    store (c.stickLimit, stickLimit);
    storeMask (c.sticking, zero);
    store (c.slipVelocity, relative);
    store (c.fastHeat, newFast);
    store (c.slowHeat, newSlow);

    correction = zero;
    return true;
}

bool stepStrings (StringWaveguides& s, const StringWaveguides::Inputs& in) noexcept
{
    const V one = splat (1.0f);
    const V bowVelocity = load (in.bowVelocity);
    const V force = load (in.force);
    const V blend = load (in.blend);
    const V idealSticking = loadMask (in.idealSticking);
    const V graininess = load (in.graininess);

    // Every read precedes every write of the sample.
    const V bridgeWave = readLines (s.bridgeLine, s.memo.bridgeTaps);
    store (s.bridgeWave, bridgeWave);
    const V vBridge = sub (load (in.bodyInput), lossStep (s.bridgeLoss, bridgeWave));

    // The two hair lines, and the two finger lines, have one length and are
    // written together: their taps lie at the same positions.
    const TapPositions hairAt = tapPositions (s.hairLineBack, s.memo.hairTaps);
    const TapPositions fingerAt = tapPositions (s.fingerLineBack, s.memo.fingerTaps);
    const V hBack = readTaps (s.hairLineBack.data, hairAt, s.memo.hairTaps);
    const V hForward = readTaps (s.hairLineForward.data, hairAt, s.memo.hairTaps);
    const V fBack = readTaps (s.fingerLineBack.data, fingerAt, s.memo.fingerTaps);
    const V fOut = readTaps (s.fingerLineOut.data, fingerAt, s.memo.fingerTaps);
    const V nutIn = lossStep (s.nutLoss, readLines (s.nutLine, s.memo.nutTaps));
    const V tA = lossStep (s.torsionBridgeLoss, readLines (s.torsionBridgeLine, s.memo.torsionBridgeTaps));
    const V tB = lossStep (s.torsionFingerLoss, readLines (s.torsionFingerLine, s.memo.torsionFingerTaps));

    const V k = load (s.torsionCoupling);
    const V onePlusK = add (one, k);
    const V torsion = negate (add (tA, tB));
    const V bowed = _mm_cmpgt_ps (force, splat (1.0e-6f));
    const V weight = load (s.contactWeight);

    // Contact A, at the bridge-side edge of the hair.
    const V vA = add (add (hBack, vBridge), torsion);
    const V forceA = mul (mul (force, weight), onePlusK);
    V dA = contactStep (s.contactA, bowVelocity, forceA, vA, blend, idealSticking);
    dA = choose (butNot (bowed, loadMask (s.contactA.sticking)), add (dA, mul (graininess, load (s.contactA.slipVelocity))), dA);

    const V torsionA = add (torsion, div (mul (k, dA), onePlusK));

    // Contact B, one hair width towards the finger; pizzicato pushes here.
    const V vB = add (add (hForward, fBack), torsionA);
    const V forceB = mul (mul (force, sub (one, weight)), onePlusK);
    V dB;

    if (! slideFreely (s.contactB, bowVelocity, forceB, vB, dB))
        dB = contactStep (s.contactB, bowVelocity, forceB, vB, blend, idealSticking);

    dB = choose (butNot (bowed, loadMask (s.contactB.sticking)), add (dB, mul (graininess, load (s.contactB.slipVelocity))), dB);

    const V pluck = load (s.pluckInput);
    const V plucked = _mm_cmpneq_ps (pluck, _mm_setzero_ps());
    dB = choose (plucked, add (dB, pluck), dB);
    store (s.pluckInput, butNot (pluck, plucked));

    // Finger junction.
    const V stop = load (s.fingerStop);
    const V onePlusStop = add (one, stop);
    const V stopped = _mm_cmpgt_ps (stop, _mm_setzero_ps());
    V toBow = div (negate (add (nutIn, mul (stop, fOut))), onePlusStop);
    V toNut = div (add (fOut, mul (stop, nutIn)), onePlusStop);
    toBow = choose (stopped, lossStep (s.fingerLossBack, toBow, stopped), toBow);
    toNut = choose (stopped, lossStep (s.fingerLossOut, toNut, stopped), toNut);

    const V transverseA = div (dA, onePlusK);
    const V transverseB = div (dB, onePlusK);
    const V torsionDrive = div (mul (k, add (dA, dB)), onePlusK);

    V written = writeLines (s.bridgeLine, add (hBack, transverseA));
    written = either (written, writeLines (s.hairLineForward, add (vBridge, transverseA)));
    written = either (written, writeLines (s.hairLineBack, add (fBack, transverseB)));
    written = either (written, writeLines (s.fingerLineOut, add (hForward, transverseB)));
    written = either (written, writeLines (s.fingerLineBack, toBow));
    written = either (written, writeLines (s.nutLine, toNut));
    written = either (written, writeLines (s.torsionBridgeLine, sub (torsionDrive, tB)));
    written = either (written, writeLines (s.torsionFingerLine, sub (torsionDrive, tA)));

    // Stored values are never -0, so the bits of zeros are all clear.
    return _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_castps_si128 (written), _mm_setzero_si128())) == 0xFFFF;
}
} // namespace

//==============================================================================
// Eight floats at once: one AVX register, or two SSE registers.

namespace
{
#if defined(__AVX2__)
struct W8
{
    __m256 v;
};

inline W8 load8 (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
inline void store8 (float* p, W8 a) noexcept { _mm256_storeu_ps (p, a.v); }
inline W8 splat8 (float x) noexcept { return { _mm256_set1_ps (x) }; }
inline W8 zero8() noexcept { return { _mm256_setzero_ps() }; }
inline W8 add (W8 a, W8 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
inline W8 mul (W8 a, W8 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
inline W8 sub (W8 a, W8 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
inline W8 both (W8 a, W8 b) noexcept { return { _mm256_and_ps (a.v, b.v) }; }
inline W8 butNot (W8 a, W8 b) noexcept { return { _mm256_andnot_ps (b.v, a.v) }; }
inline W8 either (W8 a, W8 b) noexcept { return { _mm256_or_ps (a.v, b.v) }; }
inline bool anyLane (W8 mask) noexcept { return _mm256_movemask_ps (mask.v) != 0; }
inline W8 below (W8 a, W8 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OQ) }; }
inline W8 magnitude (W8 a) noexcept { return { _mm256_and_ps (a.v, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7FFFFFFF))) }; }
inline V lowHalf (W8 a) noexcept { return _mm256_castps256_ps128 (a.v); }
inline V highHalf (W8 a) noexcept { return _mm256_extractf128_ps (a.v, 1); }
#else
struct W8
{
    V lo, hi;
};

inline W8 load8 (const float* p) noexcept { return { _mm_loadu_ps (p), _mm_loadu_ps (p + 4) }; }
inline void store8 (float* p, W8 a) noexcept
{
    _mm_storeu_ps (p, a.lo);
    _mm_storeu_ps (p + 4, a.hi);
}
inline W8 splat8 (float x) noexcept { return { _mm_set1_ps (x), _mm_set1_ps (x) }; }
inline W8 zero8() noexcept { return { _mm_setzero_ps(), _mm_setzero_ps() }; }
inline W8 add (W8 a, W8 b) noexcept { return { _mm_add_ps (a.lo, b.lo), _mm_add_ps (a.hi, b.hi) }; }
inline W8 mul (W8 a, W8 b) noexcept { return { _mm_mul_ps (a.lo, b.lo), _mm_mul_ps (a.hi, b.hi) }; }
inline W8 sub (W8 a, W8 b) noexcept { return { _mm_sub_ps (a.lo, b.lo), _mm_sub_ps (a.hi, b.hi) }; }
inline W8 both (W8 a, W8 b) noexcept { return { _mm_and_ps (a.lo, b.lo), _mm_and_ps (a.hi, b.hi) }; }
inline W8 butNot (W8 a, W8 b) noexcept { return { _mm_andnot_ps (b.lo, a.lo), _mm_andnot_ps (b.hi, a.hi) }; }
inline W8 either (W8 a, W8 b) noexcept { return { _mm_or_ps (a.lo, b.lo), _mm_or_ps (a.hi, b.hi) }; }
inline bool anyLane (W8 mask) noexcept { return _mm_movemask_ps (_mm_or_ps (mask.lo, mask.hi)) != 0; }
inline W8 below (W8 a, W8 b) noexcept { return { _mm_cmplt_ps (a.lo, b.lo), _mm_cmplt_ps (a.hi, b.hi) }; }
inline W8 magnitude (W8 a) noexcept { return { magnitude (a.lo), magnitude (a.hi) }; }
inline V lowHalf (W8 a) noexcept { return a.lo; }
inline V highHalf (W8 a) noexcept { return a.hi; }
#endif

// Which of eight new mode outputs are stored as 0 (storeModeOutput).
inline W8 tinyOutputs (W8 y) noexcept { return below (magnitude (y), splat8 (1.0e-15f)); }

// A mode's new output y becomes its history (storeModeOutput), eight modes at
// once, given which outputs are tiny; returns the stored outputs.
inline W8 storeModeOutputs (W8 y, W8 tiny, W8& y1, W8& y2) noexcept
{
    const W8 rest = both (tiny, below (magnitude (y1), splat8 (1.0e-13f)));
    y2 = butNot (y1, rest);
    y1 = butNot (y, tiny);
    return y1;
}

inline W8 storeModeOutputs (W8 y, W8& y1, W8& y2) noexcept { return storeModeOutputs (y, tinyOutputs (y), y1, y2); }

// g groups of eight modes store their new outputs. While a mode rings, no
// output is tiny and the store is a plain shift (y2 takes y1, y1 takes y), the
// same bits as storeModeOutputs gives then; only a step with a tiny output
// among them takes the full store.
template <int g>
inline void storeModeOutputs (const W8 (&y)[g], W8 anyTiny, W8 (&y1)[g], W8 (&y2)[g]) noexcept
{
    if (anyLane (anyTiny))
    {
        for (int j = 0; j < g; ++j)
            storeModeOutputs (y[j], y1[j], y2[j]);
    }
    else
    {
        for (int j = 0; j < g; ++j)
        {
            y2[j] = y1[j];
            y1[j] = y[j];
        }
    }
}

inline V storeModeOutputs (V y, V& y1, V& y2) noexcept
{
    const V tiny = _mm_cmplt_ps (magnitude (y), splat (1.0e-15f));
    const V rest = both (tiny, _mm_cmplt_ps (magnitude (y1), splat (1.0e-13f)));
    y2 = butNot (y1, rest);
    y1 = butNot (y, tiny);
    return y1;
}

// The drive of each sample of a block, input - input two samples back, and
// the bank's input history moved on (ModalBank::step, for a whole block).
template <int capacity>
inline void blockDrives (ModalBank<capacity>& bank, const float* input, float* drive, int n) noexcept
{
    for (int t = 0; t < n; ++t)
    {
        drive[t] = input[t] - bank.input2;
        bank.input2 = bank.input1;
        bank.input1 = input[t];
    }
}


//==============================================================================
// The material bank: n samples of every mode, summed into eight interleaved
// partial sums per sample (InterleavedSum<8, ModeOutput::computed>). Groups of
// eight modes run through the whole block with their states in registers,
// several groups side by side; each sample's partial sum j takes the modes j,
// j + 8, j + 16, ... in that order, as the portable loop adds them.
void materialModes (ModalBank<materialModeCapacity>& bank, const float* input, float* sums, int n) noexcept
{
#if defined(__AVX2__)
    constexpr int groupsTogether = 3;
#else
    constexpr int groupsTogether = 2;
#endif

    alignas (32) float drive[modalBlockCapacity];
    alignas (32) float partial[modalBlockCapacity][8];
    blockDrives (bank, input, drive, n);

    for (int t = 0; t < n; ++t)
        store8 (partial[t], zero8());

    const int groups = bank.count / 8;

    for (int first = 0; first < groups; first += groupsTogether)
    {
        const int together = groups - first < groupsTogether ? groups - first : groupsTogether;

        const auto run = [&] (auto size) noexcept
        {
            constexpr int g = decltype (size)::value;
            W8 y1[g], y2[g];

            for (int j = 0; j < g; ++j)
            {
                y1[j] = load8 (bank.y1 + 8 * (first + j));
                y2[j] = load8 (bank.y2 + 8 * (first + j));
            }

            for (int t = 0; t < n; ++t)
            {
                const W8 d = splat8 (drive[t]);
                W8 sum = load8 (partial[t]);
                W8 y[g];
                W8 anyTiny = zero8();

                for (int j = 0; j < g; ++j)
                {
                    const int k = 8 * (first + j);
                    y[j] = add (add (mul (load8 (bank.gain + k), d), mul (load8 (bank.b1 + k), y1[j])),
                                mul (load8 (bank.b2 + k), y2[j]));
                    anyTiny = either (anyTiny, tinyOutputs (y[j]));
                    sum = add (sum, y[j]);
                }

                storeModeOutputs (y, anyTiny, y1, y2);
                store8 (partial[t], sum);
            }

            for (int j = 0; j < g; ++j)
            {
                store8 (bank.y1 + 8 * (first + j), y1[j]);
                store8 (bank.y2 + 8 * (first + j), y2[j]);
            }
        };

        if (together == groupsTogether)
            run (std::integral_constant<int, groupsTogether>());
        else if (together == 1)
            run (std::integral_constant<int, 1>());
        else if (together == 2)
            run (std::integral_constant<int, 2 < groupsTogether ? 2 : 1>());
        else
            run (std::integral_constant<int, 3 < groupsTogether ? 3 : 1>());
    }

    // The partial sums joined pairwise: j with j + 4, then j with j + 2, then both.
    for (int t = 0; t < n; ++t)
    {
        const V quarter = add (load (partial[t]), load (partial[t] + 4));
        const V pairs = add (quarter, _mm_movehl_ps (quarter, quarter));
        sums[t] = _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1))));
    }
}

//==============================================================================
// The wood body: n samples of its 100 modes, their stored outputs summed into
// four interleaved partial sums per sample (InterleavedSum<4,
// ModeOutput::stored>): eight modes at a time, the lower four before the upper
// four, then the last four.
void woodModes (ModalBank<woodModeCount>& bank, const float* input, float* sums, int n) noexcept
{
    static_assert (woodModeCount % 8 == 4, "twelve groups of eight modes, then four");

    alignas (32) float drive[modalBlockCapacity];
    alignas (32) float partial[modalBlockCapacity][4];
    blockDrives (bank, input, drive, n);

    for (int t = 0; t < n; ++t)
        store (partial[t], _mm_setzero_ps());

    constexpr int groups = woodModeCount / 8;
    constexpr int groupsTogether = 4;
    static_assert (groups % groupsTogether == 0, "the groups run four at a time");

    for (int first = 0; first < groups; first += groupsTogether)
    {
        W8 y1[groupsTogether], y2[groupsTogether];

        for (int j = 0; j < groupsTogether; ++j)
        {
            y1[j] = load8 (bank.y1 + 8 * (first + j));
            y2[j] = load8 (bank.y2 + 8 * (first + j));
        }

        for (int t = 0; t < n; ++t)
        {
            const W8 d = splat8 (drive[t]);
            V sum = load (partial[t]);
            W8 y[groupsTogether];
            W8 anyTiny = zero8();

            for (int j = 0; j < groupsTogether; ++j)
            {
                const int k = 8 * (first + j);
                y[j] = add (add (mul (load8 (bank.gain + k), d), mul (load8 (bank.b1 + k), y1[j])),
                            mul (load8 (bank.b2 + k), y2[j]));
                anyTiny = either (anyTiny, tinyOutputs (y[j]));
            }

            // The sums take the stored outputs, which are now y1.
            storeModeOutputs (y, anyTiny, y1, y2);

            for (int j = 0; j < groupsTogether; ++j)
            {
                sum = add (sum, lowHalf (y1[j]));
                sum = add (sum, highHalf (y1[j]));
            }

            store (partial[t], sum);
        }

        for (int j = 0; j < groupsTogether; ++j)
        {
            store8 (bank.y1 + 8 * (first + j), y1[j]);
            store8 (bank.y2 + 8 * (first + j), y2[j]);
        }
    }

    {
        constexpr int k = woodModeCount - 4;
        const V gain = load (bank.gain + k), b1 = load (bank.b1 + k), b2 = load (bank.b2 + k);
        V y1 = load (bank.y1 + k), y2 = load (bank.y2 + k);

        for (int t = 0; t < n; ++t)
        {
            const V y = add (add (mul (gain, splat (drive[t])), mul (b1, y1)), mul (b2, y2));
            store (partial[t], add (load (partial[t]), storeModeOutputs (y, y1, y2)));
        }

        store (bank.y1 + k, y1);
        store (bank.y2 + k, y2);
    }

    // (p0 + p2) + (p1 + p3)
    for (int t = 0; t < n; ++t)
    {
        const V pairs = add (load (partial[t]), _mm_movehl_ps (load (partial[t]), load (partial[t])));
        sums[t] = _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, _MM_SHUFFLE (1, 1, 1, 1))));
    }
}

//==============================================================================
// The body: one internal sample of its 64 modes and the three weighted sums
// of their computed outputs (feedback, left, right), each a strict chain in
// mode order: one vector (w0 y, w1 y, w2 y, 0) per mode, added mode by mode.
void bodyModes (ModalBank<bodyModeCount>& bank, const float* w0, const float* w1, const float* w2, float input,
                float (&result)[3]) noexcept
{
    static_assert (bodyModeCount % 8 == 0, "eight modes at a time");

    const float d = input - bank.input2;
    bank.input2 = bank.input1;
    bank.input1 = input;

    const W8 drive = splat8 (d);
    V sums = _mm_setzero_ps();

    for (int k = 0; k < bodyModeCount; k += 8)
    {
        W8 y1 = load8 (bank.y1 + k), y2 = load8 (bank.y2 + k);
        const W8 y = add (add (mul (load8 (bank.gain + k), drive), mul (load8 (bank.b1 + k), y1)), mul (load8 (bank.b2 + k), y2));
        storeModeOutputs (y, y1, y2);
        store8 (bank.y1 + k, y1);
        store8 (bank.y2 + k, y2);

        const W8 a = mul (load8 (w0 + k), y);
        const W8 b = mul (load8 (w1 + k), y);
        const W8 c = mul (load8 (w2 + k), y);

#if defined(__AVX2__)
        // Both halves' four rows at once: (a_m, b_m, c_m, 0) for modes m.
        const __m256 none = _mm256_setzero_ps();
        const __m256 ab01 = _mm256_unpacklo_ps (a.v, b.v);
        const __m256 ab23 = _mm256_unpackhi_ps (a.v, b.v);
        const __m256 c01 = _mm256_unpacklo_ps (c.v, none);
        const __m256 c23 = _mm256_unpackhi_ps (c.v, none);
        const __m256 rows[4] = { _mm256_shuffle_ps (ab01, c01, _MM_SHUFFLE (1, 0, 1, 0)),
                                 _mm256_shuffle_ps (ab01, c01, _MM_SHUFFLE (3, 2, 3, 2)),
                                 _mm256_shuffle_ps (ab23, c23, _MM_SHUFFLE (1, 0, 1, 0)),
                                 _mm256_shuffle_ps (ab23, c23, _MM_SHUFFLE (3, 2, 3, 2)) };

        for (const __m256& row : rows)
            sums = add (sums, _mm256_castps256_ps128 (row));
        for (const __m256& row : rows)
            sums = add (sums, _mm256_extractf128_ps (row, 1));
#else
        for (int half = 0; half < 2; ++half)
        {
            V ra = half == 0 ? a.lo : a.hi, rb = half == 0 ? b.lo : b.hi, rc = half == 0 ? c.lo : c.hi;
            V rd = _mm_setzero_ps();
            _MM_TRANSPOSE4_PS (ra, rb, rc, rd);
            sums = add (add (add (add (sums, ra), rb), rc), rd);
        }
#endif
    }

    alignas (16) float lanes[4];
    store (lanes, sums);
    result[0] = lanes[0];
    result[1] = lanes[1];
    result[2] = lanes[2];
}

//==============================================================================
// The decimator: eight outputs at a time, each lane adding its 63 products in
// tap order. Each output's sum is a chain of 63 additions, so the bulk goes
// 32 outputs at a time: four chains side by side keep the adder busy.
void decimate (HalfbandDecimator& decimator, float* first, float* second, float* output, int n) noexcept
{
    constexpr int room = HalfbandDecimator::historyRoom;
    std::memcpy (first - room, decimator.history[0], sizeof (decimator.history[0]));
    std::memcpy (second - room, decimator.history[1], sizeof (decimator.history[1]));

    const float* earlier = first - room;
    const float* later = second - room;
    const float* taps = decimator.taps;
    int i = 0;

    for (; i + 32 <= n; i += 32)
    {
        W8 sums[4] = { zero8(), zero8(), zero8(), zero8() };

        for (int k = 0; k < halfbandTapCount; ++k)
        {
            const float* x = k % 2 == 0 ? later + i + k / 2 : earlier + i + (k + 1) / 2;
            const W8 tap = splat8 (taps[k]);

            for (int j = 0; j < 4; ++j)
                sums[j] = add (sums[j], mul (load8 (x + 8 * j), tap));
        }

        for (int j = 0; j < 4; ++j)
            store8 (output + i + 8 * j, sums[j]);
    }

    for (; i + 8 <= n; i += 8)
    {
        W8 sum = zero8();

        for (int k = 0; k < halfbandTapCount; ++k)
            sum = add (sum, mul (load8 (k % 2 == 0 ? later + i + k / 2 : earlier + i + (k + 1) / 2), splat8 (taps[k])));

        store8 (output + i, sum);
    }

    for (; i + 4 <= n; i += 4)
    {
        V sum = _mm_setzero_ps();

        for (int k = 0; k < halfbandTapCount; ++k)
            sum = add (sum, mul (_mm_loadu_ps (k % 2 == 0 ? later + i + k / 2 : earlier + i + (k + 1) / 2), splat (taps[k])));

        _mm_storeu_ps (output + i, sum);
    }

    for (; i < n; ++i)
    {
        V sum = _mm_setzero_ps();

        for (int k = 0; k < halfbandTapCount; ++k)
            sum = _mm_add_ss (sum, _mm_mul_ss (_mm_load_ss (k % 2 == 0 ? later + i + k / 2 : earlier + i + (k + 1) / 2), _mm_load_ss (taps + k)));

        output[i] = _mm_cvtss_f32 (sum);
    }

    std::memcpy (decimator.history[0], first + n - room, sizeof (decimator.history[0]));
    std::memcpy (decimator.history[1], second + n - room, sizeof (decimator.history[1]));
}
} // namespace
