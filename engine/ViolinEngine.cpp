#include "engine/ViolinEngine.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace tovalin
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

float onePoleFromTime (double seconds, double rate) noexcept // 1 - exp(-1 / (t fs))
{
    return static_cast<float> (1.0 - std::exp (-1.0 / (seconds * rate)));
}

float decayFromTime (double seconds, double rate) noexcept // exp(-1 / (t fs))
{
    return static_cast<float> (std::exp (-1.0 / (seconds * rate)));
}

float poleFromFrequency (double hz, double rate) noexcept // exp(-2 pi f / fs)
{
    return static_cast<float> (std::exp (-twoPi * hz / rate));
}

// Shelving filters of the Audio EQ Cookbook with slope 1, normalised by a0.
// The corner is kept below 0.45 of the rate so that the design stays stable
// at very low host rates.
void designShelf (ShelfFilter& filter, bool highShelf, double cornerHz, double gainDb, double rate) noexcept
{
    const double f0 = std::min (cornerHz, 0.45 * rate);
    const double w0 = twoPi * f0 / rate;
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (2.0);
    const double k = 2.0 * std::sqrt (a) * alpha;
    const double c = std::cos (w0);

    double b0, b1, b2, a0, a1, a2;

    if (highShelf)
    {
        b0 = a * ((a + 1.0) + (a - 1.0) * c + k);
        b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c);
        b2 = a * ((a + 1.0) + (a - 1.0) * c - k);
        a0 = (a + 1.0) - (a - 1.0) * c + k;
        a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c);
        a2 = (a + 1.0) - (a - 1.0) * c - k;
    }
    else
    {
        b0 = a * ((a + 1.0) - (a - 1.0) * c + k);
        b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c);
        b2 = a * ((a + 1.0) - (a - 1.0) * c - k);
        a0 = (a + 1.0) + (a - 1.0) * c + k;
        a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c);
        a2 = (a + 1.0) + (a - 1.0) * c - k;
    }

    filter.b0 = static_cast<float> (b0 / a0);
    filter.b1 = static_cast<float> (b1 / a0);
    filter.b2 = static_cast<float> (b2 / a0);
    filter.a1 = static_cast<float> (a1 / a0);
    filter.a2 = static_cast<float> (a2 / a0);
}

constexpr double openRatioExact[4] = { 4.0 / 9.0, 2.0 / 3.0, 1.0, 1.5 };
constexpr float torsionCouplingPerString[4] = { 0.2f, 0.2f, 0.1f, 0.1f };
constexpr float torsionSpeedPerString[4] = { 2.73f, 3.41f, 4.37f, 5.13f };
constexpr double nutCutoffPerString[4] = { 3000.0, 3000.0, 6000.0, 8000.0 };
constexpr float openIntonationPerString[4] = { 10.0f, 7.0f, 6.0f, 4.0f };

void computeRateCoefficients (ViolinEngine& e) noexcept
{
    const double fs = e.baseRate;
    const double fi = e.internalRate;

    // Base rate: output chain.
    e.outputGainCoef = onePoleFromTime (0.02, fs);
    e.attackPole = poleFromFrequency (std::min (0.45 * fs, 5000.0), fs);
    e.attackDecay = decayFromTime (0.03, fs);
    e.attackBlendCoef = onePoleFromTime (0.0015, fs);
    for (auto& filter : e.brightnessFilter)
        filter.design (3000.0, 1.41421356, fs, StateVariableFilter::Products::inSingle);
    e.brightnessSmoothing = onePoleFromTime (0.03, fs);

    // Internal rate: modulators and the per-sample filters of the rendering.
    e.modulatorM0.configure (0.8, fi);
    e.modulatorM1.configure (0.8, fi);
    e.modulatorM4.configure (0.8, fi);
    e.modulatorM6.configure (0.8, fi);
    e.modulatorM2.configure (8.0, fi);
    e.modulatorM3.configure (8.0, fi);
    e.modulatorM5.configure (8.0, fi);
    e.modulatorM7.configure (0.5, fi);

    e.vibratoReleasePole = onePoleFromTime (0.15, fi);
    e.onsetCentsDecay = decayFromTime (0.04, fi);
    e.gritNoisePole = poleFromFrequency (4000.0, fi);
    e.bowNoiseHighCoef = poleFromFrequency (2500.0, fi);
    e.bowNoisePole = poleFromFrequency (4000.0, fi);
    e.bodyNoiseFilter.design (1500.0, 1.4142271, fi);
    e.bodyNoiseCoef = static_cast<float> (1.0 - std::exp (-twoPi * 10000.0 / fi));
    e.stringSumLowCoef = static_cast<float> (1.0 - std::exp (-twoPi * 1500.0 / fi));
    e.highBoostDecay = decayFromTime (0.01, fi);
    e.noiseBoostDecay = decayFromTime (0.02, fi);
    e.balanceLowPole = poleFromFrequency (700.0, fi);
    e.boostRampCoef = onePoleFromTime (0.012, fi);
    e.toneOffsetCoef = onePoleFromTime (0.02, fi);
    e.directHighCoef = poleFromFrequency (3000.0, fi);
    e.pluckPole = poleFromFrequency (1800.0, fi);

    const float dt = static_cast<float> (1.0 / fi);
    e.internalDt = dt;
    e.contactSmoothingCoef = 1.0f - std::exp (-dt / 0.03f);
    e.dampingLiftCoef = 1.0f - std::exp (-dt / 0.015f);
    e.dampingSettleCoef = 1.0f - std::exp (-dt / 0.004f);
    e.engagementCoef = 1.0f - std::exp (-dt / 0.012f);
}
} // namespace

//==============================================================================
ViolinEngine* createEngine (double sampleRate) noexcept
{
    ViolinEngine* e = nullptr;

    try
    {
        e = new ViolinEngine();

        designHalfbandFir (e->decimatorLeft.taps);
        designHalfbandFir (e->decimatorRight.taps);

        e->baseRate = sampleRate;
        e->oversampleFactor = sampleRate < 80000.0 ? 2 : 1;
        e->internalRate = e->oversampleFactor * sampleRate;

        for (auto& string : e->strings)
            string.prepare (e->internalRate);

        e->roomReverb = std::make_unique<Reverb> (static_cast<float> (sampleRate));
    }
    catch (...)
    {
        deleteEngine (e);
        return nullptr;
    }

    computeRateCoefficients (*e);
    e->woodBody.configure (sampleRate);

    // The designs depend only on the rates, the seed and the material, so all
    // three are made here, with audio stopped, and a change of strings later
    // only copies one in.
    for (int material = 0; material < 3; ++material)
    {
        setStringMaterialTables (e->materialValues, material);
        e->bodyByMaterial[material].configure (e->internalRate, e->bodySeed, e->materialValues);
        e->materialBankByMaterial[material].configure (sampleRate, e->bodySeed ^ 0x5F1E5EEDu, e->materialValues);
    }

    setStringMaterialTables (e->materialValues, 0);
    e->body = e->bodyByMaterial[0];
    e->materialBank = e->materialBankByMaterial[0];

    e->reset();
    return e;
}

void deleteEngine (ViolinEngine* engine) noexcept
{
    if (engine == nullptr)
        return;

    engine->roomReverb.reset();

    for (int i = 3; i >= 0; --i)
        engine->strings[i].release();

    delete engine;
}

//==============================================================================
void ViolinEngine::reset() noexcept
{
    for (auto& string : strings)
        string.clear();

    body.clear();

    for (auto* shelf : { &bassShelf, &trebleShelf })
        std::fill (&shelf->state[0][0], &shelf->state[0][0] + 8, 0.0f);

    std::fill (std::begin (decimatorLeft.history), std::end (decimatorLeft.history), 0.0f);
    std::fill (std::begin (decimatorRight.history), std::end (decimatorRight.history), 0.0f);

    if (roomReverb != nullptr)
        roomReverb->clear();

    bowForceTarget = 0.0f;
    bowForce = 0.0f;
    bowForceStage = 0.0f;
    bowDirection = -1.0f;
    bowTravel = 0.0f;
    strokeVelocity = 0.5f;
    attackBoost = 0.0f;
    bowChangePhase = 1.0f;
    contactSmoothed = 0.5f;
    damping = 0.0f;
    nextBowDirection = 1.0f;
    bowStartTime = 0.0;
    bowChanging = false;
    legatoStroke = false;
    shortNote = false;
    keepBowOnString = false;
    currentString = -1;
    currentNote = 0;

    for (auto& voice : voices)
        voice = StringVoice();

    for (auto* modulator : { &modulatorM0, &modulatorM1, &modulatorM2, &modulatorM3,
                             &modulatorM4, &modulatorM5, &modulatorM6, &modulatorM7 })
        modulator->clear();

    vibratoEnvelope[0] = vibratoEnvelope[1] = 0.0f;
    vibratoAttackPole = 0.0f;
    vibratoStart = 0.0f;
    vibratoSwellStart = 0.0f;
    vibratoActive = false;
    vibratoLevel = 1.0f;
    vibratoRateFactor = 1.0f;
    bowReleaseTime = -10.0;

    woodBody.clear();
    materialBank.clear();

    attackEnvelope = 0.0f;
    attackBlend = 0.0f;
    for (auto& filter : brightnessFilter)
        filter.clear();
    std::fill (std::begin (attackLowpass), std::end (attackLowpass), 0.0f);
    brightnessForce = 0.55f;
    brightnessTarget = 1.0f;
    brightnessGain = 1.0f;
    directHigh = 0.0f;
    directLastInput = 0.0f;

    gritNoise = 0.0f;
    bowNoiseHigh = 0.0f;
    bowNoise = 0.0f;
    bowNoiseLastInput = 0.0f;
    bodyNoiseFilter.clear();
    bodyNoise = 0.0f;
    stringSumLow = 0.0f;
    highBoost = 0.0f;
    noiseBoost = 0.0f;
    std::fill (std::begin (balanceLow), std::end (balanceLow), 0.0f);

    heldNoteCount = 0;
    std::fill (std::begin (dcBlocker), std::end (dcBlocker), 0.0f);

    time = 0.0;
    lastNoteOnTime = -1.0;
    lastNoteDuration = 1.0;
    reorderPending = false;
    reorderTime = 0.0;

    stringsTuned = false;
}

//==============================================================================
void ViolinEngine::setParameters (const ParameterSnapshot& s) noexcept
{
    const bool retune = ! stringsTuned || std::abs (s.a4 - params.a4) > 1.0e-4f;

    params = s;

    outputGainTarget = std::pow (10.0f, 0.05f * params.volume) * 0.07f;
    if (! stringsTuned)
        outputGain = outputGainTarget;

    if (std::abs (params.eqLow - lastEqLow) > 1.0e-6f)
    {
        designShelf (bassShelf, false, 150.0, params.eqLow, baseRate);
        lastEqLow = params.eqLow;
    }

    if (std::abs (params.eqHigh - lastEqHigh) > 1.0e-6f)
    {
        designShelf (trebleShelf, true, 4000.0, params.eqHigh, baseRate);
        lastEqHigh = params.eqHigh;
    }

    if (std::abs (params.room - lastRoom) > 1.0e-6f)
    {
        if (roomReverb != nullptr)
            roomReverb->setParameters (1.3f * params.room + 0.5f, 2.7f * params.room + 0.8f, 0.45f);
        lastRoom = params.room;
    }

    if (params.toneTest != lastToneTest)
    {
        setStringMaterialTables (materialValues, params.toneTest);
        lastToneTest = params.toneTest;

        // Any index other than Mellow or Steel is Bright, as for the values.
        const int material = params.toneTest == 1 || params.toneTest == 2 ? params.toneTest : 0;
        body = bodyByMaterial[material];
        materialBank = materialBankByMaterial[material];
    }

    if (retune)
        retuneStrings();
}

void ViolinEngine::retuneStrings() noexcept
{
    for (int i = 0; i < 4; ++i)
        openFrequency[i] = static_cast<float> (static_cast<double> (params.a4) * openRatioExact[i]);

    for (int i = 0; i < 4; ++i)
    {
        auto& string = strings[i];
        auto& voice = voices[i];
        const float f = openFrequency[i];
        const double fs = string.sampleRate;
        const auto p = [fs] (double hz) { return static_cast<float> (std::exp (-twoPi * std::min (0.45 * fs, hz) / fs)); };

        string.bowPosition = 0.08f;
        string.maxBowFraction = 0.2f;
        string.hairWidth = 0.003f;
        string.contactWeight = 0.5f;
        string.torsionCoupling = torsionCouplingPerString[i];
        string.torsionSpeedRatio = torsionSpeedPerString[i];
        string.torsionCutoff = 3000.0f;
        string.torsionGain = 0.7f;
        string.tunedOpenFrequency = f;
        string.openPeriod = static_cast<float> (fs / static_cast<double> (f));

        string.bridgeLoss.pole = p (8000.0 * std::sqrt (static_cast<double> (f) / 440.0));
        string.bridgeLoss.gain = 0.998f;
        string.nutLoss.pole = p (nutCutoffPerString[i]);
        string.nutLoss.gain = 0.998f;
        string.fingerLossBack.pole = p (8000.0);
        string.fingerLossBack.gain = 0.997f;
        string.fingerLossOut.pole = p (8000.0);
        string.fingerLossOut.gain = 0.997f;
        string.torsionBridgeLoss.pole = p (static_cast<double> (string.torsionCutoff));
        string.torsionBridgeLoss.gain = string.torsionGain;
        string.torsionFingerLoss.pole = p (static_cast<double> (string.torsionCutoff));
        string.torsionFingerLoss.gain = string.torsionGain;

        const uint32_t seed = 0x5EEDu + 0x3DDEu * static_cast<uint32_t> (i);
        BowFriction* contacts[2] = { &string.contactA, &string.contactB };

        for (int c = 0; c < 2; ++c)
        {
            auto& contact = *contacts[c];
            contact.staticFriction = 0.8f;
            contact.dynamicFriction = 0.3f;
            contact.velocityScale = 0.1f;
            contact.heatGain = 0.02f;
            contact.heatHalfPoint = 1.0f;
            contact.heatSoftening = 0.25f;
            contact.fastHeatPole = static_cast<float> (std::exp (-1000.0 / fs));
            contact.slowHeatPole = static_cast<float> (std::exp (-1000.0 / (150.0 * fs)));
            contact.slowHeatShare = 0.3f;
            contact.noiseState = c == 0 ? seed : seed + 7919u;
        }

        voice.frequency = f;
        voice.logFrequency = voice.targetLogFrequency = std::log (f);
        voice.fingerStop = voice.targetFingerStop = 0.0f;
        voice.lastTunedBowPosition = voice.lastTunedFrequency = voice.lastTunedStop = -1.0f;
        voice.openIntonationCents = openIntonationPerString[i];

        string.setFrequency (f, 0.0f);
    }

    stringsTuned = true;
}

} // namespace tovalin
