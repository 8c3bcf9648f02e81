/*
 * Runs the host-rate output chain. prepare turns the rate into smoothing and pole coefficients and
 * builds the reverb, and the setters redesign a shelf or the room only when its value moves.
 * followBowAnew turns bow force, weight and contact into a brightness target. processBlock checks
 * whether silence meets filters at rest, then either only advances the smoothers or runs gain, DC
 * blocker, attack low-pass and brightness shelf in one loop. It then adds the material and wood
 * resonances and applies the EQ and reverb, stopping early when all of these are at rest too.
 */
#include "engine/OutputChain.h"

#include "engine/EngineKernels.h"
#include "engine/Random.h"

namespace tovalin
{
namespace
{
constexpr double twoPi = 6.283185307179586;
} // namespace

void OutputChain::prepare (double rate)
{
    baseRate = rate;
    reverb = std::make_unique<Reverb> (static_cast<float> (rate));

    designHalfbandFir (decimatorLeft.taps);
    designHalfbandFir (decimatorRight.taps);

    // A one-pole coefficient with a 20 ms time constant: at 48 kHz it is 1 - exp(-1/960), about
    // 0.00104 per sample.
    gainCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.02 * rate)));
    // The attack low-pass cutoff is capped at 5000 Hz and at 0.45 of the rate; at 48 kHz that
    // gives exp(-2π·5000/48000), about 0.52.
    attackPole = static_cast<float> (std::exp (-twoPi * std::min (0.45 * rate, 5000.0) / rate));
    // The attack envelope decays with a 30 ms time constant, and the blend follows it with a 1.5
    // ms one.
    attackDecay = static_cast<float> (std::exp (-1.0 / (0.03 * rate)));
    attackBlendCoef = static_cast<float> (1.0 - std::exp (-1.0 / (0.0015 * rate)));

    for (auto& filter : brightness)
        filter.design (3000.0, 1.41421356, rate, StateVariableFilter::Products::inSingle);

    brightnessSmoothing = static_cast<float> (1.0 - std::exp (-1.0 / (0.03 * rate)));
    woodBody.configure (rate);
}

void OutputChain::reset() noexcept
{
    // Only the State block returns to its defaults; gain, gainTarget, the memo and designedFor are
    // kept, so the shelves and room keep their designs.
    state = State();

    decimatorLeft.clear();
    decimatorRight.clear();

    for (auto& filter : brightness)
        filter.clear();

    materialBank.clear();
    woodBody.clear();
    bass.clear();
    treble.clear();

    // The reverb is null before prepare and after release.
    if (reverb != nullptr)
        reverb->clear();
}

void OutputChain::setVolume (float volumeDb, bool snap) noexcept
{
    // For example, 0 dB gives 0.07 and -6 dB gives about 0.035.
    gainTarget = std::pow (10.0f, 0.05f * volumeDb) * 0.07f;

    if (snap)
        gain = gainTarget;
}

void OutputChain::setEq (float bassDb, float trebleDb) noexcept
{
    // A new chain's designedFor of -100 dB makes the first call design both shelves.
    if (std::abs (bassDb - designedFor.bassDb) > 1.0e-6f)
    {
        bass.design (ShelfFilter::Kind::low, 150.0, bassDb, baseRate);
        designedFor.bassDb = bassDb;
    }

    if (std::abs (trebleDb - designedFor.trebleDb) > 1.0e-6f)
    {
        treble.design (ShelfFilter::Kind::high, 4000.0, trebleDb, baseRate);
        designedFor.trebleDb = trebleDb;
    }
}

void OutputChain::setRoom (float roomSize) noexcept
{
    if (std::abs (roomSize - designedFor.room) > 1.0e-6f)
    {
        // For example, room 0.5 gives size 1.15, a 2.15 s decay and damping 0.45.
        if (reverb != nullptr)
            reverb->setParameters (1.3f * roomSize + 0.5f, 2.7f * roomSize + 0.8f, 0.45f);
        designedFor.room = roomSize;
    }
}

void OutputChain::decimate (int channel, float* first, float* second, float* output, int n, const EngineKernels* kernels) noexcept
{
    HalfbandDecimator& decimator = channel == 0 ? decimatorLeft : decimatorRight;

    // The zero fill is taken only when both input stretches and the decimator's history are
    // silent, so the decimator's state stays as it was.
    if (allZero (first, n) && allZero (second, n) && decimator.silent())
        std::fill (output, output + n, 0.0f); // every product 0, and every sum starts from +0
    else
        kernelsOrPortable (kernels).decimate (decimator, first, second, output, n);
}

void OutputChain::followBowAnew (const FollowedBow& now) noexcept
{
    auto& s = state;

    // A force target of 0 or below keeps the last brightness force; otherwise 0.05 maps to 0 and
    // 0.6 to 1, so 0.325 gives 0.5.
    if (now.forceTarget > 0.0f)
        s.brightnessForce = std::clamp ((now.forceTarget - 0.05f) / 0.55f, 0.0f, 1.0f);

    // d is the shelf gain in dB, limited to ±12, and b = 10^(d/40); d = 12 gives b ≈ 2, and 40
    // log10(2) ≈ 12 dB.
    const float d = now.perForce * (s.brightnessForce - 0.55f) + now.perWeight * now.weight
                    + now.perContact * (2.0f * now.contact - 1.0f);
    s.brightnessTarget = memo.brightness.get (std::clamp (d, -12.0f, 12.0f) / 40.0f,
                                              [] (float x) { return std::pow (10.0f, x); });

    // The memo holds the inputs together with the force and target this call leaves, because the
    // next followBow compares against the state's current values.
    memo.followed = now;
    memo.followed.brightnessForce = s.brightnessForce;
    memo.followed.brightnessTarget = s.brightnessTarget;
    memo.followedKnown = true;
}

static_assert (Reverb::blockCapacity >= modalBlockCapacity, "the room takes a whole block");

// The phases of processBlock, in the order it runs them.

inline bool OutputChain::filtersAtRest (const float* left, const float* right, int n, const Stages& stages) const noexcept
{
    const auto& s = state;
    const bool silentInput = allZero (left, n) && allZero (right, n);
    // A stored -0 DC output would become +0 after one real step, so only +0 counts as at rest;
    // otherwise skipping the filters would leave different state.
    return silentInput && allZero (s.dcBlocker, 4) && allZero (s.attackLowpass, 4) && ! std::signbit (s.dcBlocker[1])
           && ! std::signbit (s.dcBlocker[3]) && (! stages.brightness || (brightness[0].silent() && brightness[1].silent()));
}

inline void OutputChain::moveSmoothers (float* left, float* right, int n, const float* brightnessTargets,
                                        const Stages& stages) noexcept
{
    auto& s = state;

    for (int i = 0; i < n; ++i)
    {
        // Each smoother steps exactly as in runFilters, so skipping the filters changes no later
        // sample.
        gain = nextGain (gain);
        s.attackBlend = s.attackBlend + (s.attackEnvelope - s.attackBlend) * attackBlendCoef;
        s.attackEnvelope = flushTiny (s.attackEnvelope * attackDecay);

        if (stages.brightness)
            s.brightnessGain = s.brightnessGain + (brightnessTargets[i] - s.brightnessGain) * brightnessSmoothing;

        // What the DC blocker gives for silence when its output is at rest.
        left[i] = right[i] = 0.0f;
    }
}

inline void OutputChain::runFilters (float* left, float* right, int n, const float* brightnessTargets, const Stages& stages) noexcept
{
    auto& s = state;
    const float p = attackPole;
    float* dc = s.dcBlocker;
    float* a = s.attackLowpass;

    for (int i = 0; i < n; ++i)
    {
        float l = left[i], r = right[i];

        // Output gain and DC blocker, corner about 3.8 Hz at 48 kHz.
        gain = nextGain (gain);
        // y = x - x1 + 0.9995 y1 for each channel, with the state laid out as in State::dcBlocker.
        const float yl = l - dc[0] + 0.9995f * dc[1];
        dc[0] = l;
        dc[1] = yl;
        const float yr = r - dc[2] + 0.9995f * dc[3];
        dc[2] = r;
        dc[3] = yr;
        l = yl * gain;
        r = yr * gain;

        // Right after a bow start a two-pole low-pass takes over and hands
        // back to the full bandwidth as the attack envelope decays.
        s.attackBlend = s.attackBlend + (s.attackEnvelope - s.attackBlend) * attackBlendCoef;
        s.attackEnvelope = flushTiny (s.attackEnvelope * attackDecay);

        // Two cascaded one-pole low-passes per channel, both using pole p; the blend then mixes
        // their output in by attackBlend.
        a[0] = flushTiny (l + p * (a[0] - l));
        a[1] = flushTiny (a[0] + p * (a[1] - a[0]));
        l = l + s.attackBlend * (a[1] - l);

        a[2] = flushTiny (r + p * (a[2] - r));
        a[3] = flushTiny (a[2] + p * (a[3] - a[2]));
        r = r + s.attackBlend * (a[3] - r);

        // Brightness: a high shelf above 3 kHz of 40 log10(b) dB; b = 1 is flat.
        if (stages.brightness)
        {
            s.brightnessGain = s.brightnessGain + (brightnessTargets[i] - s.brightnessGain) * brightnessSmoothing;
            const float b = s.brightnessGain;
            const float bandGain = 1.4142135f * b;
            const float highGain = b * b;

            for (int c = 0; c < 2; ++c)
            {
                float& x = c == 0 ? l : r;
                auto& filter = brightness[c];
                const auto out = filter.process (x);
                // x - k·band - low is the high part, so low + k·band + high rebuilds x; b scales
                // the band by √2·b and the high part by b².
                const float high = x - filter.k * out.band - out.low;
                x = out.low + bandGain * out.band + highGain * high;
            }
        }

        left[i] = l;
        right[i] = r;
    }
}

inline void OutputChain::addResonances (float* left, float* right, int n, const Stages& stages, const EngineKernels* kernels,
                                        float* mono, float* added) noexcept
{
    // The material bank's output is added equally to both channels, fed from their mono mix.
    if (materialBank.active())
    {
        for (int i = 0; i < n; ++i)
            mono[i] = (left[i] + right[i]) * 0.5f;

        materialBank.processBlock (mono, added, n, kernels);

        for (int i = 0; i < n; ++i)
        {
            left[i] = left[i] + added[i];
            right[i] = right[i] + added[i];
        }
    }

    if (stages.wood)
    {
        for (int i = 0; i < n; ++i)
            mono[i] = (left[i] + right[i]) * 0.5f;

        woodBody.processBlock (mono, added, n, kernels);

        // Adding added - mono replaces each channel's mono part with the body's output and keeps
        // the left-right difference.
        for (int i = 0; i < n; ++i)
        {
            const float difference = added[i] - mono[i];
            left[i] = left[i] + difference;
            right[i] = right[i] + difference;
        }
    }
}

inline void OutputChain::runEq (float* left, float* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // Bass then treble shelf, with channel index 0 for left and 1 for right.
        float l = bass.process (0, left[i]);
        float r = bass.process (1, right[i]);
        left[i] = treble.process (0, l);
        right[i] = treble.process (1, r);
    }
}

void OutputChain::processBlock (float* left, float* right, int n, const float* brightnessTargets, const Stages& stages,
                                const EngineKernels* kernels) noexcept
{
    // Silence into filters at rest leaves them at rest and gives silence:
    // only the smoothers move on. Otherwise the stages that run sample after
    // sample on their own state go through the block in one loop, so that
    // the two channels' and the stages' recursions overlap.
    const bool atRest = filtersAtRest (left, right, n, stages);

    if (atRest)
        moveSmoothers (left, right, n, brightnessTargets, stages);
    else
        runFilters (left, right, n, brightnessTargets, stages);

    // The banks' working memory lies here, in the block's own frame.
    float mono[modalBlockCapacity], added[modalBlockCapacity];
    // This runs whether or not the filters were at rest, because the banks keep ringing on their
    // own state.
    addResonances (left, right, n, stages, kernels, mono, added);

    // The room runs only with a positive amount and a built reverb; then the early return also
    // needs the reverb to be silent.
    const bool room = stages.reverbAmount > 0.0f && reverb != nullptr;

    // Silence through a shelf at rest stays silence; a silent room adds 0.
    if (atRest && bass.silent() && treble.silent() && (! room || reverb->silent()))
        return;

    // The EQ is reached whenever the filters were active, a shelf still holds state or the room is
    // sounding.
    runEq (left, right, n);

    // A silent room adds 0 to silence.
    if (room)
        reverb->processBlock (left, right, n, stages.reverbAmount);
}

} // namespace tovalin
