#include "engine/StringWaveguides.h"

#include "engine/EngineKernels.h"
#include "engine/Lanes.h"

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
    silence.count (kernelsOrPortable (kernels).stepStrings (*this, inputs));
}

namespace
{
// Whether every one of the four values of each array is 0 (of either sign).
template <typename... Arrays>
bool allZero (const Arrays&... arrays) noexcept
{
    using Bits4 = lanes::Native::Bits4;
    return noBitSetButSigns ((Bits4::loadBitsOf (arrays) | ...));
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
    using Float4 = lanes::Native::Float4;
    const Float4 zero = Float4::zero();
    const Float4 force = Float4::load (inputs.force);
    return everyLane (both (both (Float4::load (inputs.bowVelocity) == zero, Float4::load (inputs.bodyInput) == zero),
                            both (force >= zero, force <= Float4::splat (1.0e-6f))));
}

void StringWaveguides::rest() noexcept
{
    for (auto* line : { &bridgeLine, &hairLineForward, &hairLineBack, &fingerLineOut,
                        &fingerLineBack, &nutLine, &torsionBridgeLine, &torsionFingerLine })
        line->writeZeros();

    silence.count (true);
}

} // namespace tovalin
