#include "support/RenderedAudio.h"

#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double segmentSeconds = 6.0;
constexpr int note = 74; // D5, bowed on the A string
const double fundamental = 440.0 * std::exp2 ((note - 69) / 12.0);

enum Strings { bright, mellow, steel };
enum Body { smooth, wood, woodDrift };

struct Segment
{
    int strings, body;
    std::vector<float> sustain; // mono, from 1.5 s to 5.5 s of the segment
};

// Levels of six bands in dB, relative to the whole spectrum: the tone colour
// of the sustained note, whatever its loudness. Each band holds harmonics of
// the note (700 to 1000 Hz would hold none and only measure noise).
std::vector<double> bandProfile (const std::vector<float>& x)
{
    const auto power = powerSpectrum (x, 13);
    const double total = bandEnergy (power, rate, 0.0, rate / 2.0);
    std::vector<double> levels;
    for (const auto& [lo, hi] : { std::pair { 250.0, 700.0 }, { 1000.0, 2000.0 }, { 2000.0, 3000.0 }, { 3000.0, 5000.0 },
                                  { 5000.0, 9000.0 }, { 9000.0, 16000.0 } })
        levels.push_back (10.0 * std::log10 (bandEnergy (power, rate, lo, hi) / total + 1e-30));
    return levels;
}

// The largest difference between two band profiles, in dB.
double profileDistance (const Segment& a, const Segment& b)
{
    const auto pa = bandProfile (a.sustain), pb = bandProfile (b.sustain);
    double largest = 0.0;
    for (size_t k = 0; k < pa.size(); ++k)
        largest = std::max (largest, std::fabs (pa[k] - pb[k]));
    return largest;
}

// How much harmonics 4 to 24 move over time: the standard deviation of each
// one's level over 0.25 s frames, averaged. A drifting contact point moves the
// bow's comb of weak harmonics up and down the spectrum.
double harmonicUnsteadiness (const std::vector<float>& x)
{
    const size_t frame = static_cast<size_t> (0.25 * rate);
    std::vector<std::vector<double>> levels (25);
    for (size_t start = 0; start + frame <= x.size(); start += frame / 2)
    {
        const auto power = powerSpectrum (std::vector<float> (x.begin() + static_cast<std::ptrdiff_t> (start),
                                                              x.begin() + static_cast<std::ptrdiff_t> (start + frame)),
                                          13);
        for (int k = 4; k <= 24; ++k)
            levels[static_cast<size_t> (k)].push_back (
                10.0 * std::log10 (bandEnergy (power, rate, 0.98 * k * fundamental, 1.02 * k * fundamental) + 1e-30));
    }

    double sum = 0.0;
    for (int k = 4; k <= 24; ++k)
    {
        const auto& v = levels[static_cast<size_t> (k)];
        double mean = 0.0, variance = 0.0;
        for (const double l : v)
            mean += l / static_cast<double> (v.size());
        for (const double l : v)
            variance += (l - mean) * (l - mean) / static_cast<double> (v.size());
        sum += std::sqrt (variance);
    }
    return sum / 21.0;
}
} // namespace

// A minute of bowing on one processor, the strings and the body switched
// between notes as a player would from the editor: every combination once,
// and the first one again at the end to measure how far two takes of the
// same setting differ anyway.
TEST (BodyAndStringsTone, EveryChoiceSoundsDifferentAndStaysBoundedForAMinute)
{
    std::vector<Segment> segments;
    for (const int strings : { bright, mellow, steel })
        for (const int body : { smooth, wood, woodDrift })
            segments.push_back ({ strings, body, {} });
    segments.push_back ({ bright, smooth, {} });

    Score score;
    for (size_t i = 0; i < segments.size(); ++i)
        score.on (i * segmentSeconds + 0.002, note, 100).off (i * segmentSeconds + 5.7, note);

    TemporaryDataFolder data;
    auto processor = makeProcessor (data.folder);
    setPlain (*processor, "vibrato", 0.0f);
    setPlain (*processor, "reverb", 0.0f);

    const auto audio = renderAutomated (
        *processor, score, segmentSeconds * static_cast<double> (segments.size()), rate, blockSize,
        [&] (double t)
        {
            const auto& segment = segments[std::min (segments.size() - 1, static_cast<size_t> (t / segmentSeconds))];
            setPlain (*processor, "tone_test", static_cast<float> (segment.strings));
            setPlain (*processor, "wood_tone", static_cast<float> (segment.body));
        },
        [] {});

    const auto b = bounds (audio);
    EXPECT_TRUE (b.finite);
    EXPECT_LT (b.peak, 1.0f);
    for (size_t i = 0; i < segments.size(); ++i)
    {
        auto& segment = segments[i];
        segment.sustain = mono (audio, sampleAt (i * segmentSeconds + 1.5, rate), sampleAt (i * segmentSeconds + 5.5, rate));
        EXPECT_GT (rms (segment.sustain), 0.01) << "strings " << segment.strings << ", body " << segment.body;
    }

    const auto& at = [&segments] (int strings, int body) -> const Segment&
    {
        return *std::find_if (segments.begin(), segments.end(),
                              [=] (const Segment& s) { return s.strings == strings && s.body == body; });
    };

    // Two takes of one setting differ by up to 1.6 dB in a band; the choices
    // by 4.3 dB (Steel against Bright, 3 to 5 kHz) to 10 dB (the wood body,
    // 2 to 3 kHz).
    const double sameSetting = profileDistance (segments.front(), segments.back());
    const double threshold = std::max (3.0, 2.0 * sameSetting);
    EXPECT_GT (profileDistance (at (bright, smooth), at (bright, wood)), threshold);
    EXPECT_GT (profileDistance (at (bright, smooth), at (bright, woodDrift)), threshold);
    EXPECT_GT (profileDistance (at (bright, smooth), at (mellow, smooth)), threshold);
    EXPECT_GT (profileDistance (at (bright, smooth), at (steel, smooth)), threshold);
    EXPECT_GT (profileDistance (at (mellow, smooth), at (steel, smooth)), threshold);

    // Wood and Wood + Bow Drift share the resonances; the drift shows in
    // harmonics that keep moving (measured 2.1 to 2.3 dB against 0.7 to 0.9).
    for (const int strings : { bright, mellow, steel })
        EXPECT_GT (harmonicUnsteadiness (at (strings, woodDrift).sustain),
                   1.5 * harmonicUnsteadiness (at (strings, wood).sustain))
            << "strings " << strings;
}
