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

// The Lagrange read of every lane: each string's four taps, one vector per
// tap (a row of the lines holds the four strings' values of one position, so
// string i's tap comes from element i of its own row), then
// tap + newer + older + oldest.
inline V readLines (const DelayLines& line, const LaneTaps& taps) noexcept
{
    const int32_t base = line.writeIndex - 2;
    const int32_t mask = line.mask;
    const float* p0 = line.data + ((base - taps.offset[0]) & mask) * 4;
    const float* p1 = line.data + ((base - taps.offset[1]) & mask) * 4 + 1;
    const float* p2 = line.data + ((base - taps.offset[2]) & mask) * 4 + 2;
    const float* p3 = line.data + ((base - taps.offset[3]) & mask) * 4 + 3;

    const auto gather = [=] (int t) noexcept
    {
#if defined(__AVX2__)
        V v = _mm_load_ss (p0 + 4 * t);
        v = _mm_insert_ps (v, _mm_load_ss (p1 + 4 * t), 0x10);
        v = _mm_insert_ps (v, _mm_load_ss (p2 + 4 * t), 0x20);
        return _mm_insert_ps (v, _mm_load_ss (p3 + 4 * t), 0x30);
#else
        return _mm_setr_ps (p0[4 * t], p1[4 * t], p2[4 * t], p3[4 * t]);
#endif
    };

    const V oldest = gather (0);
    const V older = gather (1);
    const V tap = gather (2);
    const V newer = gather (3);

    return add (add (add (mul (load (taps.weight[2]), tap), mul (load (taps.weight[3]), newer)),
                     mul (load (taps.weight[1]), older)),
                mul (load (taps.weight[0]), oldest));
}

inline void writeLines (DelayLines& line, V values) noexcept
{
    const int32_t w = (line.writeIndex + 1) & line.mask;
    const V v = flushTiny (values);
    store (line.data + w * 4, v);

    if (w < DelayLines::guard)
        store (line.data + (w + line.length) * 4, v);

    line.writeIndex = w;
}

// OnePoleLosses::process on every lane; only the lanes in `active` keep the
// new state.
inline V lossStep (OnePoleLosses& loss, V x, V active = allBits()) noexcept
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

    const I drawn = xorshift (noise);
    const V restickCommitted = both (resticks, commit);

    store (c.stickLimit, choose (commit, stickLimit, load (c.stickLimit)));
    storeMask (c.sticking, choose (commit, either (holds, resticks), sticking));
    store (c.slipVelocity, choose (commit, choose (free, relative, choose (slips, v, choose (resticks, zero, slipVelocity))), slipVelocity));
    store (c.fastHeat, choose (commit, newFast, fastHeat));
    store (c.slowHeat, choose (commit, newSlow, slowHeat));
    storeBits (c.noiseState, chooseBits (restickCommitted, drawn, noise));
    store (c.jitter, choose (restickCommitted, bipolarFrom (drawn), jitter));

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
    storeMask (c.sticking, choose (idealOnly, idealSticking, loadMask (c.sticking)));
    store (c.slipVelocity, choose (idealOnly, butNot (magnitude (dv), idealSticking), load (c.slipVelocity)));

    return choose (solveOnly, solved, choose (idealOnly, ideal, add (solved, mul (blend, sub (ideal, solved)))));
}

void stepStrings (StringWaveguides& s, const StringWaveguides::Inputs& in) noexcept
{
    const V one = splat (1.0f);
    const V bowVelocity = load (in.bowVelocity);
    const V force = load (in.force);
    const V blend = load (in.blend);
    const V idealSticking = loadMask (in.idealSticking);
    const V graininess = load (in.graininess);

    // Every read precedes every write of the sample.
    const V bridgeWave = readLines (s.bridgeLine, s.bridgeTaps);
    store (s.bridgeWave, bridgeWave);
    const V vBridge = sub (load (in.bodyInput), lossStep (s.bridgeLoss, bridgeWave));
    const V hBack = readLines (s.hairLineBack, s.hairTaps);
    const V hForward = readLines (s.hairLineForward, s.hairTaps);
    const V fBack = readLines (s.fingerLineBack, s.fingerTaps);
    const V fOut = readLines (s.fingerLineOut, s.fingerTaps);
    const V nutIn = lossStep (s.nutLoss, readLines (s.nutLine, s.nutTaps));
    const V tA = lossStep (s.torsionBridgeLoss, readLines (s.torsionBridgeLine, s.torsionBridgeTaps));
    const V tB = lossStep (s.torsionFingerLoss, readLines (s.torsionFingerLine, s.torsionFingerTaps));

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
    V dB = contactStep (s.contactB, bowVelocity, forceB, vB, blend, idealSticking);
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

    writeLines (s.bridgeLine, add (hBack, transverseA));
    writeLines (s.hairLineForward, add (vBridge, transverseA));
    writeLines (s.hairLineBack, add (fBack, transverseB));
    writeLines (s.fingerLineOut, add (hForward, transverseB));
    writeLines (s.fingerLineBack, toBow);
    writeLines (s.nutLine, toNut);
    writeLines (s.torsionBridgeLine, sub (torsionDrive, tB));
    writeLines (s.torsionFingerLine, sub (torsionDrive, tA));
}
} // namespace
