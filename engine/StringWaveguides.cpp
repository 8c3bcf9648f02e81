#include "engine/StringWaveguides.h"

#include "engine/EngineKernels.h"
#include "engine/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tovalin
{

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// Phase delay in samples of the one-pole 1 / (1 - a z^-1) at omega, from the
// sine and cosine of omega, which the caller computes once for all poles.
inline float phaseDelay (float pole, double omega, double sinOmega, double cosOmega) noexcept
{
    const double a = static_cast<double> (pole);
    return static_cast<float> (std::atan2 (a * sinOmega, 1.0 - a * cosOmega) / omega);
}

// The contact's velocity correction for string i: the friction solution, the
// ideal stick-slip cycle, or a blend of both.
inline float contactStep (BowFriction& contact, int i, float bowVelocity, float force, float incoming, float blend,
                          bool idealSticking) noexcept
{
    if (blend <= 0.0f || force <= 1.0e-6f)
        return contact.solve (i, bowVelocity, force, incoming);

    const float dv = bowVelocity - incoming;
    float ideal = dv;

    if (! idealSticking)
    {
        const float limit = force * contact.dynamicFriction[i];
        ideal = std::min (std::max (dv, -limit), limit);
    }

    if (blend >= 1.0f)
    {
        // The ideal cycle alone: heat and jitter are left as they are.
        contact.sticking[i] = idealSticking ? -1 : 0;
        contact.slipVelocity[i] = idealSticking ? 0.0f : std::fabs (dv);
        return ideal;
    }

    const float solved = contact.solve (i, bowVelocity, force, incoming);
    return solved + blend * (ideal - solved);
}
} // namespace

void StringWaveguides::prepare (double rate)
{
    sampleRate = rate;

    // a is one period of 110 Hz, below the lowest pitch any string reaches.
    const auto a = static_cast<int32_t> (rate / 110.0);
    const int32_t shortLength = (a + 8) / 3 + 8;
    const int32_t hairLength = (a + 8) / 8 + 8;
    const int32_t longLength = a + 16;

    bridgeLine.resize (shortLength);
    hairLineForward.resize (hairLength);
    hairLineBack.resize (hairLength);
    fingerLineOut.resize (longLength);
    fingerLineBack.resize (longLength);
    nutLine.resize (longLength);
    torsionBridgeLine.resize (shortLength);
    torsionFingerLine.resize (longLength);

    silence.needed = 1;
    for (auto* line : { &bridgeLine, &hairLineForward, &hairLineBack, &fingerLineOut,
                        &fingerLineBack, &nutLine, &torsionBridgeLine, &torsionFingerLine })
        silence.needed = std::max (silence.needed, line->length + DelayLines::guard);
    silence.full();

    for (int i = 0; i < stringCount; ++i)
        followDelays (i);
}

void StringWaveguides::followDelays (int i) noexcept
{
    memo.bridgeTaps.follow (i, bridgeDelay[i]);
    memo.hairTaps.follow (i, hairDelay[i]);
    memo.fingerTaps.follow (i, fingerDelay[i]);
    memo.nutTaps.follow (i, nutDelay[i]);
    memo.torsionBridgeTaps.follow (i, torsionBridgeDelay[i]);
    memo.torsionFingerTaps.follow (i, torsionFingerDelay[i]);
}

void StringWaveguides::release() noexcept
{
    for (auto* line : { &bridgeLine, &hairLineForward, &hairLineBack, &fingerLineOut,
                        &fingerLineBack, &nutLine, &torsionBridgeLine, &torsionFingerLine })
        line->release();
}

void StringWaveguides::clear() noexcept
{
    for (auto* line : { &bridgeLine, &hairLineForward, &hairLineBack, &fingerLineOut,
                        &fingerLineBack, &nutLine, &torsionBridgeLine, &torsionFingerLine })
        line->clear();

    silence.full();

    for (auto* loss : { &bridgeLoss, &nutLoss, &fingerLossBack, &fingerLossOut,
                        &torsionBridgeLoss, &torsionFingerLoss })
        std::fill (std::begin (loss->state), std::end (loss->state), 0.0f);

    std::fill (std::begin (bridgeWave), std::end (bridgeWave), 0.0f);

    for (auto* contact : { &contactA, &contactB })
    {
        std::fill (std::begin (contact->sticking), std::end (contact->sticking), -1);
        std::fill (std::begin (contact->slipVelocity), std::end (contact->slipVelocity), 0.0f);
        std::fill (std::begin (contact->fastHeat), std::end (contact->fastHeat), 0.0f);
        std::fill (std::begin (contact->slowHeat), std::end (contact->slowHeat), 0.0f);
    }
}

void StringWaveguides::setFrequency (int i, float frequency, float stop) noexcept
{
    fingerStop[i] = std::max (stop, 0.0f);

    const float period = openPeriod[i];
    const double omega = twoPi * static_cast<double> (frequency) / sampleRate;
    const float length = std::min (static_cast<float> (sampleRate / static_cast<double> (frequency)), period);
    const bool open = stop <= 0.0f || length >= 0.999f * period;

    const float bowDistance = std::min (maxBowFraction[i] * length, bowPosition[i] * period);
    const float hair = std::min (0.03f * length, 0.5f * hairWidth[i] * period);

    // Retuning follows every vibrato step, so each pole's phase delay is
    // evaluated once, from one sine and cosine of omega, and only when the
    // pole or omega has changed since the last retuning.
    uint64_t omegaBits;
    std::memcpy (&omegaBits, &omega, sizeof (omegaBits));
    double sinOmega = 0.0, cosOmega = 0.0;
    bool haveSinCos = false;

    const auto phaseOf = [&] (TuningMemo::PhaseDelay& known, float pole) noexcept
    {
        uint32_t poleBits;
        std::memcpy (&poleBits, &pole, sizeof (poleBits));

        if (! known.known[i] || known.omegaBits[i] != omegaBits || known.poleBits[i] != poleBits)
        {
            if (! haveSinCos)
            {
                sinOmega = std::sin (omega);
                cosOmega = std::cos (omega);
                haveSinCos = true;
            }

            known.delay[i] = phaseDelay (pole, omega, sinOmega, cosOmega);
            known.omegaBits[i] = omegaBits;
            known.poleBits[i] = poleBits;
            known.known[i] = true;
        }

        return known.delay[i];
    };

    const float bridgePhase = phaseOf (memo.bridgePhase, bridgeLoss.pole[i]);
    const float nutPhase = phaseOf (memo.nutPhase, nutLoss.pole[i]);

    bridgeDelay[i] = std::max (bowDistance - bridgePhase, 2.0f);
    hairDelay[i] = std::max (hair, 2.0f);
    nutDelay[i] = std::max ((open ? 4.0f : period - length) - nutPhase, 2.0f);

    // What is left of the loop for the two finger lines: up to the nut and
    // back for an open string, up to the finger's reflection for a stopped one.
    const float rest = open ? period - nutDelay[i] - nutPhase
                            : length - phaseOf (memo.fingerPhase, fingerLossBack.pole[i]);
    fingerDelay[i] = std::max ((rest - (bridgeDelay[i] + bridgePhase) - 2.0f * hairDelay[i]) / 2.0f, 2.0f);

    if (open)
        fingerStop[i] = 0.0f;

    const float m = 1.0f / std::max (torsionSpeedRatio[i], 1.0f);
    torsionBridgeDelay[i] = std::max ((bowDistance + hair) * m, 2.0f);
    torsionFingerDelay[i] = std::max ((length - bowDistance - hair) * m, 2.0f);

    relativeBowPosition[i] = (bowDistance + hair) / length;

    followDelays (i);
}

void StringWaveguides::process (const Inputs& inputs, const EngineKernels* kernels) noexcept
{
    if (kernels != nullptr && kernels->stepStrings != nullptr)
    {
        silence.count (kernels->stepStrings (*this, inputs));
        return;
    }

    float written[8][stringCount];

    for (int i = 0; i < stringCount; ++i)
        stepString (i, inputs, written);

    bool zeros = bridgeLine.write (written[0]);
    zeros = hairLineForward.write (written[1]) && zeros;
    zeros = hairLineBack.write (written[2]) && zeros;
    zeros = fingerLineOut.write (written[3]) && zeros;
    zeros = fingerLineBack.write (written[4]) && zeros;
    zeros = nutLine.write (written[5]) && zeros;
    zeros = torsionBridgeLine.write (written[6]) && zeros;
    zeros = torsionFingerLine.write (written[7]) && zeros;
    silence.count (zeros);
}

namespace
{
// Whether every one of the four values of each array is 0 (of either sign).
template <typename... Arrays>
bool allZero (const Arrays&... arrays) noexcept
{
#if QUILLMERE_SSE2
    __m128i bits = _mm_setzero_si128();
    ((bits = _mm_or_si128 (bits, _mm_load_si128 (reinterpret_cast<const __m128i*> (arrays)))), ...);
    bits = _mm_and_si128 (bits, _mm_set1_epi32 (0x7FFFFFFF));
    return _mm_movemask_epi8 (_mm_cmpeq_epi32 (bits, _mm_setzero_si128())) == 0xFFFF;
#else
    uint32_t bits = 0;
    const auto collect = [&bits] (const auto& values)
    {
        for (const auto v : values)
        {
            uint32_t b;
            std::memcpy (&b, &v, sizeof (b));
            bits |= b & 0x7FFFFFFFu;
        }
    };
    (collect (arrays), ...);
    return bits == 0;
#endif
}
} // namespace

bool StringWaveguides::silent() const noexcept
{
    return silence.reached()
           && allZero (bridgeLoss.state, nutLoss.state, fingerLossBack.state, fingerLossOut.state, torsionBridgeLoss.state,
                       torsionFingerLoss.state, contactA.sticking, contactA.slipVelocity, contactA.fastHeat, contactA.slowHeat,
                       contactB.sticking, contactB.slipVelocity, contactB.fastHeat, contactB.slowHeat, bridgeWave, pluckInput);
}

bool StringWaveguides::leavesSilent (const Inputs& inputs) noexcept
{
    // A force up to 1e-6 lets a contact slip freely; with nothing moving its
    // slip velocity, its friction power and so its heat stay 0.
#if QUILLMERE_SSE2
    const __m128 zero = _mm_setzero_ps();
    const __m128 force = _mm_load_ps (inputs.force);
    const __m128 still = _mm_and_ps (_mm_and_ps (_mm_cmpeq_ps (_mm_load_ps (inputs.bowVelocity), zero),
                                                 _mm_cmpeq_ps (_mm_load_ps (inputs.bodyInput), zero)),
                                     _mm_and_ps (_mm_cmpge_ps (force, zero), _mm_cmple_ps (force, _mm_set1_ps (1.0e-6f))));
    return _mm_movemask_ps (still) == 15;
#else
    for (int i = 0; i < stringCount; ++i)
    {
        const float force = inputs.force[i];

        if (! (inputs.bowVelocity[i] == 0.0f && inputs.bodyInput[i] == 0.0f && force >= 0.0f && force <= 1.0e-6f))
            return false;
    }

    return true;
#endif
}

void StringWaveguides::rest() noexcept
{
    for (auto* line : { &bridgeLine, &hairLineForward, &hairLineBack, &fingerLineOut,
                        &fingerLineBack, &nutLine, &torsionBridgeLine, &torsionFingerLine })
        line->writeZeros();

    silence.count (true);
}

void StringWaveguides::stepString (int i, const Inputs& in, float (&written)[8][stringCount]) noexcept
{
    const float bowVelocity = in.bowVelocity[i];
    const float force = in.force[i];
    const float blend = in.blend[i];
    const bool idealSticking = in.idealSticking[i] != 0;

    // Every read precedes every write of the sample.
    bridgeWave[i] = bridgeLine.read (i, memo.bridgeTaps);
    const float vBridge = in.bodyInput[i] - bridgeLoss.process (i, bridgeWave[i]);
    const float hBack = hairLineBack.read (i, memo.hairTaps);
    const float hForward = hairLineForward.read (i, memo.hairTaps);
    const float fBack = fingerLineBack.read (i, memo.fingerTaps);
    const float fOut = fingerLineOut.read (i, memo.fingerTaps);
    const float nutIn = nutLoss.process (i, nutLine.read (i, memo.nutTaps));
    const float tA = torsionBridgeLoss.process (i, torsionBridgeLine.read (i, memo.torsionBridgeTaps));
    const float tB = torsionFingerLoss.process (i, torsionFingerLine.read (i, memo.torsionFingerTaps));

    const float k = torsionCoupling[i];
    const float onePlusK = 1.0f + k;
    const float torsion = -(tA + tB);
    const bool bowed = force > 1.0e-6f;

    // Contact A, at the bridge-side edge of the hair.
    const float vA = hBack + vBridge + torsion;
    const float forceA = force * contactWeight[i] * onePlusK;
    float dA = contactStep (contactA, i, bowVelocity, forceA, vA, blend, idealSticking);

    if (bowed && ! contactA.isSticking (i))
        dA = dA + in.graininess[i] * contactA.slipVelocity[i];

    const float torsionA = torsion + k * dA / onePlusK;

    // Contact B, one hair width towards the finger; pizzicato pushes here.
    const float vB = hForward + fBack + torsionA;
    const float forceB = force * (1.0f - contactWeight[i]) * onePlusK;
    float dB = contactStep (contactB, i, bowVelocity, forceB, vB, blend, idealSticking);

    if (bowed && ! contactB.isSticking (i))
        dB = dB + in.graininess[i] * contactB.slipVelocity[i];

    if (pluckInput[i] != 0.0f)
    {
        dB = dB + pluckInput[i];
        pluckInput[i] = 0.0f;
    }

    // Finger junction: a stiff finger reflects the bow side inverted, a light
    // touch lets part of the wave through to the nut segment.
    const float s = fingerStop[i];
    float toBow = -(nutIn + s * fOut) / (1.0f + s);
    float toNut = (fOut + s * nutIn) / (1.0f + s);

    if (s > 0.0f)
    {
        toBow = fingerLossBack.process (i, toBow);
        toNut = fingerLossOut.process (i, toNut);
    }

    const float transverseA = dA / onePlusK;
    const float transverseB = dB / onePlusK;
    const float torsionDrive = k * (dA + dB) / onePlusK;

    written[0][i] = hBack + transverseA;  // bridge line
    written[1][i] = vBridge + transverseA; // hair line forward
    written[2][i] = fBack + transverseB;  // hair line back
    written[3][i] = hForward + transverseB; // finger line out
    written[4][i] = toBow;                // finger line back
    written[5][i] = toNut;                // nut line
    written[6][i] = torsionDrive - tB;    // torsion bridge line
    written[7][i] = torsionDrive - tA;    // torsion finger line
}

} // namespace tovalin
