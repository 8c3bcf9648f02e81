#include "engine/StringModel.h"

#include <algorithm>
#include <cmath>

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

// The contact's velocity correction: the friction solution, the ideal
// stick-slip cycle, or a blend of both.
inline float contactStep (BowFriction& contact, float bowVelocity, float force, float incoming,
                          float blend, bool idealSticking) noexcept
{
    if (blend <= 0.0f || force <= 1.0e-6f)
        return contact.solve (bowVelocity, force, incoming);

    const float dv = bowVelocity - incoming;
    float ideal = dv;

    if (! idealSticking)
    {
        const float limit = force * contact.dynamicFriction;
        ideal = std::min (std::max (dv, -limit), limit);
    }

    if (blend >= 1.0f)
    {
        // The ideal cycle alone: heat and jitter are left as they are.
        contact.sticking = idealSticking;
        contact.slipVelocity = idealSticking ? 0.0f : std::fabs (dv);
        return ideal;
    }

    const float solved = contact.solve (bowVelocity, force, incoming);
    return solved + blend * (ideal - solved);
}
} // namespace

void StringModel::prepare (double rate)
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
}

void StringModel::release() noexcept
{
    for (auto* line : { &bridgeLine, &hairLineForward, &hairLineBack, &fingerLineOut,
                        &fingerLineBack, &nutLine, &torsionBridgeLine, &torsionFingerLine })
    {
        std::vector<float>().swap (line->buffer);
        line->mask = 0;
        line->writeIndex = 0;
    }
}

void StringModel::clear() noexcept
{
    for (auto* line : { &bridgeLine, &hairLineForward, &hairLineBack, &fingerLineOut,
                        &fingerLineBack, &nutLine, &torsionBridgeLine, &torsionFingerLine })
        line->clear();

    for (auto* loss : { &bridgeLoss, &nutLoss, &fingerLossBack, &fingerLossOut,
                        &torsionBridgeLoss, &torsionFingerLoss })
        loss->state = 0.0f;

    bridgeWave = 0.0f;

    for (auto* contact : { &contactA, &contactB })
    {
        contact->sticking = true;
        contact->slipVelocity = 0.0f;
        contact->fastHeat = 0.0f;
        contact->slowHeat = 0.0f;
    }
}

void StringModel::setFrequency (float frequency, float stop) noexcept
{
    fingerStop = std::max (stop, 0.0f);

    const double omega = twoPi * static_cast<double> (frequency) / sampleRate;
    const float length = std::min (static_cast<float> (sampleRate / static_cast<double> (frequency)), openPeriod);
    const bool open = stop <= 0.0f || length >= 0.999f * openPeriod;

    const float bowDistance = std::min (maxBowFraction * length, bowPosition * openPeriod);
    const float hair = std::min (0.03f * length, 0.5f * hairWidth * openPeriod);

    // Retuning follows every vibrato step, so each pole's phase delay is
    // evaluated once, from one sine and cosine of omega.
    const double sinOmega = std::sin (omega);
    const double cosOmega = std::cos (omega);
    const float bridgePhase = phaseDelay (bridgeLoss.pole, omega, sinOmega, cosOmega);
    const float nutPhase = phaseDelay (nutLoss.pole, omega, sinOmega, cosOmega);

    bridgeDelay = std::max (bowDistance - bridgePhase, 2.0f);
    hairDelay = std::max (hair, 2.0f);
    nutDelay = std::max ((open ? 4.0f : openPeriod - length) - nutPhase, 2.0f);

    // What is left of the loop for the two finger lines: up to the nut and
    // back for an open string, up to the finger's reflection for a stopped one.
    const float rest = open ? openPeriod - nutDelay - nutPhase
                            : length - phaseDelay (fingerLossBack.pole, omega, sinOmega, cosOmega);
    fingerDelay = std::max ((rest - (bridgeDelay + bridgePhase) - 2.0f * hairDelay) / 2.0f, 2.0f);

    if (open)
        fingerStop = 0.0f;

    const float m = 1.0f / std::max (torsionSpeedRatio, 1.0f);
    torsionBridgeDelay = std::max ((bowDistance + hair) * m, 2.0f);
    torsionFingerDelay = std::max ((length - bowDistance - hair) * m, 2.0f);

    relativeBowPosition = (bowDistance + hair) / length;
}

float StringModel::processSample (float bowVelocity, float force, float blend, bool idealSticking,
                                  float graininess, float bodyInput) noexcept
{
    bridgeTaps.follow (bridgeDelay);
    hairTaps.follow (hairDelay);
    fingerTaps.follow (fingerDelay);
    nutTaps.follow (nutDelay);
    torsionBridgeTaps.follow (torsionBridgeDelay);
    torsionFingerTaps.follow (torsionFingerDelay);

    // Every read precedes every write of the sample.
    bridgeWave = bridgeLine.readLagrange3 (bridgeTaps);
    const float vBridge = bodyInput - bridgeLoss.process (bridgeWave);
    const float hBack = hairLineBack.readLagrange3 (hairTaps);
    const float hForward = hairLineForward.readLagrange3 (hairTaps);
    const float fBack = fingerLineBack.readLagrange3 (fingerTaps);
    const float fOut = fingerLineOut.readLagrange3 (fingerTaps);
    const float nutIn = nutLoss.process (nutLine.readLagrange3 (nutTaps));
    const float tA = torsionBridgeLoss.process (torsionBridgeLine.readLagrange3 (torsionBridgeTaps));
    const float tB = torsionFingerLoss.process (torsionFingerLine.readLagrange3 (torsionFingerTaps));

    const float k = torsionCoupling;
    const float onePlusK = 1.0f + k;
    const float torsion = -(tA + tB);
    const bool bowed = force > 1.0e-6f;

    // Contact A, at the bridge-side edge of the hair.
    const float vA = hBack + vBridge + torsion;
    const float forceA = force * contactWeight * onePlusK;
    float dA = contactStep (contactA, bowVelocity, forceA, vA, blend, idealSticking);

    if (bowed && ! contactA.sticking)
        dA = dA + graininess * contactA.slipVelocity;

    const float torsionA = torsion + k * dA / onePlusK;

    // Contact B, one hair width towards the finger; pizzicato pushes here.
    const float vB = hForward + fBack + torsionA;
    const float forceB = force * (1.0f - contactWeight) * onePlusK;
    float dB = contactStep (contactB, bowVelocity, forceB, vB, blend, idealSticking);

    if (bowed && ! contactB.sticking)
        dB = dB + graininess * contactB.slipVelocity;

    if (pluckInput != 0.0f)
    {
        dB = dB + pluckInput;
        pluckInput = 0.0f;
    }

    // Finger junction: a stiff finger reflects the bow side inverted, a light
    // touch lets part of the wave through to the nut segment.
    const float s = fingerStop;
    float toBow = -(nutIn + s * fOut) / (1.0f + s);
    float toNut = (fOut + s * nutIn) / (1.0f + s);

    if (s > 0.0f)
    {
        toBow = fingerLossBack.process (toBow);
        toNut = fingerLossOut.process (toNut);
    }

    const float transverseA = dA / onePlusK;
    const float transverseB = dB / onePlusK;
    const float torsionDrive = k * (dA + dB) / onePlusK;

    bridgeLine.write (hBack + transverseA);
    hairLineForward.write (vBridge + transverseA);
    hairLineBack.write (fBack + transverseB);
    fingerLineOut.write (hForward + transverseB);
    fingerLineBack.write (toBow);
    nutLine.write (toNut);
    torsionBridgeLine.write (torsionDrive - tB);
    torsionFingerLine.write (torsionDrive - tA);

    return bridgeWave;
}

} // namespace tovalin
