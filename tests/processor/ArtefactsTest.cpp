#include "support/RenderedAudio.h"

#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace
{
constexpr double rate = 48000.0;

// The worst click: a step or a spike spreads its energy over the whole
// spectrum, where a bowed string has little left above 16 kHz. For each frame
// of 512 samples (hop 128, long enough to hold a whole period of any note),
// the energy above 16 kHz against the median of the frames 12 to 60 ms away;
// frames in [from, to) only.
double worstClick (const std::vector<float>& x, double from, double to)
{
    constexpr size_t frame = 512, hop = 128;
    std::vector<double> energy;
    std::vector<std::complex<double>> buffer (frame);
    for (size_t start = 0; start + frame <= x.size(); start += hop)
    {
        for (size_t i = 0; i < frame; ++i)
            buffer[i] = x[start + i] * (0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * static_cast<double> (i) / frame));
        fft (buffer);
        double sum = 0.0;
        for (size_t k = static_cast<size_t> (16000.0 / rate * frame); k <= frame / 2; ++k)
            sum += std::norm (buffer[k]);
        energy.push_back (sum);
    }

    const int near = static_cast<int> (0.012 * rate / hop), far = static_cast<int> (0.06 * rate / hop);
    double worst = 0.0;
    for (int k = static_cast<int> (from * rate / hop); k < static_cast<int> (to * rate / hop) && k + far < static_cast<int> (energy.size()); ++k)
    {
        std::vector<double> around;
        for (int j = std::max (0, k - far); j <= k + far; ++j)
            if (std::abs (j - k) >= near)
                around.push_back (energy[static_cast<size_t> (j)]);
        std::nth_element (around.begin(), around.begin() + static_cast<std::ptrdiff_t> (around.size() / 2), around.end());
        const double median = around[around.size() / 2];
        if (median > 1e-14)
        {
            worst = std::max (worst, energy[static_cast<size_t> (k)] / median);
        }
    }
    return worst;
}
} // namespace

// A long note crosses the bow's ends, then new strokes and a legato step: the
// bow changes dip the force and flip the direction without a step in the
// output, and the attack filter keeps note starts free of pops.
TEST (Artefacts, BowChangesAndNoteStartsDoNotClick)
{
    Score s;
    s.on (0.1, 76, 100).off (8.5, 76);
    s.note (8.6, 0.5, 69, 100).note (9.2, 0.5, 74, 100);
    s.on (9.8, 76, 100).on (10.4, 79, 100).off (10.45, 76).off (11.0, 79);

    TemporaryDataFolder data;
    auto processor = makeProcessor (data.folder);
    setPlain (*processor, "reverb", 0.0f);

    int bowChanges = 0;
    float direction = -1.0f;
    const auto audio = renderAutomated (
        *processor, s, 11.5, rate, 256, [] (double) {},
        [&]
        {
            const float now = processor->getLiveState().bowDirection.load();
            bowChanges += now != direction ? 1 : 0;
            direction = now;
        });

    EXPECT_GE (bowChanges, 2); // the long note's own bow change, and the strokes after it

    // Measured at most 2.9 over the whole phrase.
    auto x = mono (audio);
    EXPECT_LT (worstClick (x, 0.05, 11.3), 5.0);

    // The measure itself hears a click of -34 dBFS in the middle of the note
    // (a step of 0.02 scores 23).
    for (size_t i = static_cast<size_t> (sampleAt (5.0, rate)); i < x.size(); ++i)
        x[i] += 0.02f;
    EXPECT_GT (worstClick (x, 4.9, 5.1), 5.0);
}

// Moving the parameters block by block while a note sounds, as host automation
// does, leaves no trace at the block edges: the output gain, the contact
// point, the bow weight and the rest are smoothed or act through the bow.
// ("room" is left out: it moves the reverb's delays in steps, and each step
// is heard as a faint crackle in the wet signal.)
TEST (Artefacts, AutomatedParametersMoveWithoutZipperNoise)
{
    struct Sweep
    {
        const char* id;
        float from, to;
    };
    const Sweep sweeps[] = { { "volume", -12.0f, 6.0f }, { "tone", -1.0f, 1.0f },   { "contact", 0.2f, 0.8f },
                             { "eq_low", -12.0f, 12.0f }, { "eq_high", 12.0f, -12.0f }, { "reverb", 0.0f, 1.0f },
                             { "vibrato", 0.0f, 1.0f },  { "sympathy", 1.0f, 0.0f }, { "bowing", 0.0f, 1.0f },
                             { "grit", 0.0f, 1.0f },     { "mod_wheel", 0.0f, 1.0f }, { "pitch_bend", 0.0f, 0.5f } };
    constexpr int blockSize = 256;

    Score s;
    s.on (0.1, 74, 100);

    TemporaryDataFolder data;
    auto processor = makeProcessor (data.folder);
    const auto audio = renderAutomated (
        *processor, s, 4.0, rate, blockSize,
        [&] (double t)
        {
            // Still until 1.5 s, then every parameter travels to its other
            // end and back by 3.5 s.
            const double x = std::clamp ((t - 1.5) / 2.0, 0.0, 1.0);
            const auto travel = static_cast<float> (1.0 - std::fabs (1.0 - 2.0 * x));
            for (const auto& sweep : sweeps)
                setPlain (*processor, sweep.id, sweep.from + (sweep.to - sweep.from) * travel);
        },
        [] {});

    // Mean second difference at the first sample of each block against its
    // mean everywhere: a step at the block edges shows as a ratio above 1.
    const auto x = mono (audio);
    const auto edgeRatio = [&x] (double from, double to)
    {
        double atEdges = 0.0, everywhere = 0.0;
        int edges = 0, all = 0;
        for (int i = sampleAt (from, rate); i < sampleAt (to, rate); ++i)
        {
            const double d = std::fabs (x[static_cast<size_t> (i)] - 2.0 * x[static_cast<size_t> (i - 1)]
                                        + x[static_cast<size_t> (i - 2)]);
            everywhere += d;
            ++all;
            if (i % blockSize == 0)
            {
                atEdges += d;
                ++edges;
            }
        }
        return (atEdges / edges) / (everywhere / all);
    };

    // Measured 0.98 while moving and 0.90 while still ("room" alone: 2.3).
    EXPECT_LT (edgeRatio (1.6, 3.4), 1.2);
}
