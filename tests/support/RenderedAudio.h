#pragma once

// Renders MIDI through a whole processor, the way a host drives it, and
// measures what comes out: silence, bounds, pitch and spectra.

#include "support/ProcessorFixture.h"
#include "tools/OfflineRender.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tovalin::test
{

// A MIDI score with times in seconds.
struct Score
{
    juce::MidiMessageSequence events;

    Score& add (double seconds, juce::MidiMessage message)
    {
        message.setTimeStamp (seconds);
        events.addEvent (message);
        events.sort();
        return *this;
    }

    Score& on (double t, int note, int velocity = 100, int channel = 1)
    {
        return add (t, juce::MidiMessage::noteOn (channel, note, static_cast<juce::uint8> (velocity)));
    }

    Score& off (double t, int note, int velocity = 64, int channel = 1)
    {
        return add (t, juce::MidiMessage::noteOff (channel, note, static_cast<juce::uint8> (velocity)));
    }

    Score& note (double t, double length, int note, int velocity = 100, int channel = 1)
    {
        return on (t, note, velocity, channel).off (t + length, note, 64, channel);
    }

    Score& cc (double t, int number, int value, int channel = 1)
    {
        return add (t, juce::MidiMessage::controllerEvent (channel, number, value));
    }

    Score& bend (double t, int value14, int channel = 1)
    {
        return add (t, juce::MidiMessage::pitchWheel (channel, value14));
    }

    Score& pressure (double t, int value, int channel = 1)
    {
        return add (t, juce::MidiMessage::channelPressureChange (channel, value));
    }
};

using Parameters = std::vector<std::pair<std::string, float>>;

inline tools::RenderSettings settingsFor (double seconds, double rate = 48000.0, int blockSize = 256,
                                          Parameters parameters = {}, std::string preset = {})
{
    tools::RenderSettings s;
    s.sampleRate = rate;
    s.blockSize = blockSize;
    s.seconds = seconds;
    s.preset = std::move (preset);
    s.parameters = std::move (parameters);
    return s;
}

// A processor of its own (with an empty data folder) for every render.
inline juce::AudioBuffer<float> renderScore (const Score& score, const tools::RenderSettings& settings)
{
    TemporaryDataFolder data;
    auto processor = makeProcessor (data.folder);
    const auto error = tools::configureProcessor (*processor, settings);
    if (error.isNotEmpty())
    {
        ADD_FAILURE() << error;
        return {};
    }
    return tools::render (*processor, score.events, settings).audio;
}

// One render of a table: its score and settings.
struct Take
{
    Score score;
    tools::RenderSettings settings;
};

// Renders every take with a processor of its own, several at a time. The
// processors are built and configured on the calling (message) thread; only
// the rendering, which touches nothing shared, runs on worker threads.
inline std::vector<juce::AudioBuffer<float>> renderAll (const std::vector<Take>& takes)
{
    TemporaryDataFolder data;
    std::vector<std::unique_ptr<TovalinViolinProcessor>> processors;
    for (const auto& take : takes)
    {
        processors.push_back (makeProcessor (data.folder));
        const auto error = tools::configureProcessor (*processors.back(), take.settings);
        if (error.isNotEmpty())
            ADD_FAILURE() << error;
    }

    std::vector<juce::AudioBuffer<float>> results (takes.size());
    std::atomic<size_t> next { 0 };
    const auto work = [&]
    {
        for (size_t i = next++; i < takes.size(); i = next++)
            results[i] = tools::render (*processors[i], takes[i].score.events, takes[i].settings).audio;
    };

    const auto threads = std::clamp<size_t> (std::thread::hardware_concurrency(), 1, 4);
    std::vector<std::thread> workers;
    for (size_t t = 1; t < std::min (threads, takes.size()); ++t)
        workers.emplace_back (work);
    work();
    for (auto& worker : workers)
        worker.join();
    return results;
}

// Renders the score through a configured processor block by block, as a host
// that automates: beforeBlock (the time of the block's first sample in
// seconds) may move parameters, afterBlock may read the live state.
template <typename BeforeBlock, typename AfterBlock>
juce::AudioBuffer<float> renderAutomated (TovalinViolinProcessor& processor, const Score& score, double seconds,
                                          double rate, int blockSize, BeforeBlock&& beforeBlock, AfterBlock&& afterBlock)
{
    const int total = static_cast<int> (std::ceil (seconds * rate));
    juce::AudioBuffer<float> out (2, total), block (2, blockSize);
    processor.setPlayConfigDetails (0, 2, rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    int next = 0;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min (blockSize, total - start);
        block.setSize (2, n, false, false, true);
        juce::MidiBuffer midi;
        for (; next < score.events.getNumEvents(); ++next)
        {
            const auto& message = score.events.getEventPointer (next)->message;
            const int position = static_cast<int> (std::floor (message.getTimeStamp() * rate));
            if (position >= start + n)
                break;
            midi.addEvent (message, std::max (0, position - start));
        }

        beforeBlock (start / rate);
        processor.processBlock (block, midi);
        afterBlock();
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, start, block, c, 0, n);
    }
    return out;
}

inline void setPlain (TovalinViolinProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.getParameterTree().getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

//==============================================================================
// Sample ranges and simple measures

inline int sampleAt (double seconds, double rate) { return static_cast<int> (std::floor (seconds * rate)); }

// Both channels of samples [from, to) mixed to mono.
inline std::vector<float> mono (const juce::AudioBuffer<float>& audio, int from = 0, int to = -1)
{
    if (to < 0 || to > audio.getNumSamples())
        to = audio.getNumSamples();
    std::vector<float> out;
    for (int i = from; i < to; ++i)
        out.push_back (0.5f * (audio.getSample (0, i) + audio.getSample (1, i)));
    return out;
}

struct Bounds
{
    bool finite = true;
    float peak = 0.0f;
};

inline Bounds bounds (const juce::AudioBuffer<float>& audio)
{
    Bounds b;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const float x = audio.getSample (c, i);
            if (! std::isfinite (x))
                b.finite = false;
            else
                b.peak = std::max (b.peak, std::fabs (x));
        }
    return b;
}

// Index of the first sample in [from, to) that is not exactly 0 in either
// channel, or -1 when all are.
inline int firstNonZero (const juce::AudioBuffer<float>& audio, int from = 0, int to = -1)
{
    if (to < 0 || to > audio.getNumSamples())
        to = audio.getNumSamples();
    for (int i = from; i < to; ++i)
        if (audio.getSample (0, i) != 0.0f || audio.getSample (1, i) != 0.0f)
            return i;
    return -1;
}

// Index after the last sample that is not exactly 0, or 0 when all are.
inline int endOfSound (const juce::AudioBuffer<float>& audio)
{
    for (int i = audio.getNumSamples(); i > 0; --i)
        if (audio.getSample (0, i - 1) != 0.0f || audio.getSample (1, i - 1) != 0.0f)
            return i;
    return 0;
}

inline double rms (const std::vector<float>& x)
{
    double sum = 0.0;
    for (const float v : x)
        sum += static_cast<double> (v) * v;
    return x.empty() ? 0.0 : std::sqrt (sum / static_cast<double> (x.size()));
}

inline double cents (double ratio) { return 1200.0 * std::log2 (ratio); }

//==============================================================================
// Spectra

inline void fft (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * 3.141592653589793 / static_cast<double> (length));
        for (size_t i = 0; i < n; i += length)
        {
            std::complex<double> wk (1.0);
            for (size_t k = 0; k < length / 2; ++k, wk *= w)
            {
                const auto u = a[i + k], v = a[i + k + length / 2] * wk;
                a[i + k] = u + v;
                a[i + k + length / 2] = u - v;
            }
        }
    }
}

// Power spectrum averaged over Hann-windowed frames of 2^bits samples, half
// overlapping; bin k lies at k rate / 2^bits.
inline std::vector<double> powerSpectrum (const std::vector<float>& x, int bits = 12)
{
    const size_t n = size_t (1) << bits;
    std::vector<double> power (n / 2 + 1, 0.0);
    std::vector<std::complex<double>> frame (n);
    for (size_t start = 0; start + n <= x.size(); start += n / 2)
    {
        for (size_t i = 0; i < n; ++i)
            frame[i] = x[start + i] * (0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * static_cast<double> (i) / n));
        fft (frame);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm (frame[k]);
    }
    return power;
}

inline double bandEnergy (const std::vector<double>& power, double rate, double loHz, double hiHz)
{
    const double binHz = rate / (2.0 * static_cast<double> (power.size() - 1));
    double sum = 0.0;
    for (size_t k = 0; k < power.size(); ++k)
        if (k * binHz >= loHz && k * binHz < hiHz)
            sum += power[k];
    return sum;
}

inline double spectralCentroid (const std::vector<double>& power, double rate)
{
    const double binHz = rate / (2.0 * static_cast<double> (power.size() - 1));
    double weighted = 0.0, total = 0.0;
    for (size_t k = 1; k < power.size(); ++k)
    {
        weighted += k * binHz * power[k];
        total += power[k];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

// Magnitude of the DFT of x at hz (one Goertzel pass).
inline double dftMagnitude (const std::vector<double>& x, double rate, double hz)
{
    const double c = 2.0 * std::cos (2.0 * 3.141592653589793 * hz / rate);
    double s1 = 0.0, s2 = 0.0;
    for (const double v : x)
    {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

// Frequency of the strongest spectral peak of the Hann-windowed x within
// +-searchCents of expectedHz: a scan in steps of one bin of the window, a
// finer scan in eighths of a bin around the best step, and a parabolic fit of
// the log magnitude there.
inline double peakFrequency (const std::vector<float>& x, double rate, double expectedHz, double searchCents = 25.0)
{
    const size_t n = x.size();
    std::vector<double> windowed (n);
    for (size_t i = 0; i < n; ++i)
        windowed[i] = x[i] * (0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * static_cast<double> (i) / n));

    const auto strongest = [&] (double lo, double step, int steps, std::vector<double>& magnitude)
    {
        magnitude.assign (static_cast<size_t> (steps), 0.0);
        int best = 0;
        for (int i = 0; i < steps; ++i)
        {
            magnitude[static_cast<size_t> (i)] = dftMagnitude (windowed, rate, lo + i * step);
            if (magnitude[static_cast<size_t> (i)] > magnitude[static_cast<size_t> (best)])
                best = i;
        }
        return best;
    };

    std::vector<double> magnitude;
    const double bin = rate / static_cast<double> (n);
    const double lo = expectedHz * std::exp2 (-searchCents / 1200.0);
    const double hi = expectedHz * std::exp2 (searchCents / 1200.0);
    const double coarse = lo + bin * strongest (lo, bin, static_cast<int> ((hi - lo) / bin) + 1, magnitude);

    const double fineLo = std::max (lo, coarse - bin);
    const int best = strongest (fineLo, bin / 8.0, 17, magnitude);
    if (best == 0 || best == 16)
        return fineLo + best * bin / 8.0;

    const double a = std::log (magnitude[static_cast<size_t> (best - 1)] + 1e-30);
    const double b = std::log (magnitude[static_cast<size_t> (best)] + 1e-30);
    const double c = std::log (magnitude[static_cast<size_t> (best + 1)] + 1e-30);
    return fineLo + (best + 0.5 * (a - c) / (a - 2.0 * b + c)) * bin / 8.0;
}

} // namespace tovalin::test
