#include "engine/Reverb.h"

#include "engine/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/Lanes.h"

namespace tovalin
{
namespace
{
constexpr double twoPi = 6.283185307179586;

// Mutually prime-ish line lengths, ms, so that the echoes do not line up.
constexpr float combTimes[Reverb::lineCount] = { 31.3f, 37.9f, 41.5f, 47.3f, 53.1f, 59.7f, 67.9f, 73.1f };

// Diffusers: left 1, left 2, right 1, right 2.
constexpr float allpassTimes[Reverb::allpassCount] = { 4.77f, 3.59f, 5.31f, 2.93f };
constexpr float allpassGain = 0.6f;

constexpr float minimumSize = 0.3f;
constexpr float maximumSize = 2.0f;

// An index below twice the length brought into the buffer: the same as
// index % length, without a division per read.
inline uint32_t wrapOnce (uint32_t index, uint32_t length) noexcept
{
    return index >= length ? index - length : index;
}

// Collects whether a stored value was not 0.
inline void collect (uint32_t& bits, float value) noexcept
{
    uint32_t b;
    std::memcpy (&b, &value, sizeof (b));
    bits |= b & 0x7FFFFFFFu;
}

// Catmull-Rom interpolation of four adjacent points, oldest (o) to newest
// (g), at the fraction t past h towards l, in this order of operations: of
// floats, or of vectors whose lanes are lines.
template <typename Value, typename Fraction>
inline Value catmullRom (Value o, Value l, Value h, Value g, Fraction t) noexcept
{
    return ((((o - g) * 0.5f + (h - l) * 1.5f) * t + (-0.5f * o + (2.0f * l + (-2.5f * h + g)))) * t + (l - g) * 0.5f) * t + h;
}

inline float runAllpass (Reverb::Allpass& stage, float x, uint32_t& written) noexcept
{
    // The write index stays below the length and the delay is shorter than
    // the buffer, so the read index lies below twice the length.
    const auto length = static_cast<uint32_t> (stage.buffer.size());
    const float d = stage.buffer[wrapOnce (stage.writeIndex + length - stage.delay, length)];
    const float v = x + allpassGain * d;
    stage.buffer[stage.writeIndex] = flushTiny (v);
    collect (written, stage.buffer[stage.writeIndex]);
    stage.writeIndex = stage.writeIndex + 1 == length ? 0 : stage.writeIndex + 1;
    return d - allpassGain * v;
}
} // namespace

Reverb::Reverb (float rate) : sampleRate (rate)
{
    for (int i = 0; i < allpassCount; ++i)
    {
        const auto delay = static_cast<uint32_t> (allpassTimes[i] * rate * 0.001f);
        allpasses[i].delay = delay;
        allpasses[i].buffer.assign ((delay + 2 >= 5 ? delay + 2 : 4) + 4, 0.0f);
    }

    // Every line is sized for the longest delay that the largest room asks for.
    for (int i = 0; i < lineCount; ++i)
    {
        const auto v = static_cast<uint32_t> ((maximumSize * combTimes[i]) * (rate * 0.001f)) + 8;
        lines[i].buffer.assign ((v >= 5 ? v : 4) + 4, 0.0f);
    }

    for (const auto& line : lines)
        silence.needed = std::max (silence.needed, static_cast<int32_t> (line.buffer.size()));
    for (const auto& stage : allpasses)
        silence.needed = std::max (silence.needed, static_cast<int32_t> (stage.buffer.size()));
    silence.full();

    setParameters (1.0f, 2.0f, 0.5f);
}

void Reverb::setParameters (float size, float decaySeconds, float damping) noexcept
{
    const float s = std::clamp (size, minimumSize, maximumSize);
    const float t = std::max (decaySeconds, 0.1f);
    const float k = 0.001f * sampleRate;

    // Each line loses 60 dB in the decay time, whatever its length.
    for (int i = 0; i < lineCount; ++i)
    {
        delaySamples[i] = combTimes[i] * s * k;
        lineGain[i] = static_cast<float> (std::pow (10.0, -3.0 * static_cast<double> (delaySamples[i])
                                                              / (static_cast<double> (sampleRate) * static_cast<double> (t))));
    }

    // Damping 0 is an 18 kHz low-pass in the loop, 1 a 1500 Hz one.
    const float c = std::min (damping, 1.0f);
    const float cutoff = (1.0f - c) * 18000.0f + c * 1500.0f;
    dampCoef = static_cast<float> (1.0 - std::exp (-twoPi * static_cast<double> (cutoff) / static_cast<double> (sampleRate)));
}

void Reverb::processSample (float& left, float& right, float amount) noexcept
{
    uint32_t written = 0;
    const float diffusedLeft = runAllpass (allpasses[1], runAllpass (allpasses[0], left, written), written);
    const float diffusedRight = runAllpass (allpasses[3], runAllpass (allpasses[2], right, written), written);

    // Four lines at a time, one per lane: the reads of readCubicInterpolated
    // and the damping.
    using Float4 = lanes::Native::Float4;
    static_assert (lineCount % 4 == 0, "lines are read four at a time");

    for (int group = 0; group < lineCount; group += 4)
    {
        Float4 rows[4];
        alignas (16) float fraction[4];

        for (int j = 0; j < 4; ++j)
        {
            const Line& line = lines[group + j];
            const auto length = static_cast<uint32_t> (line.buffer.size());
            const float clamped = std::clamp (delaySamples[group + j], 2.0f, static_cast<float> (length - 3));
            const auto whole = static_cast<uint32_t> (clamped);
            fraction[j] = clamped - static_cast<float> (whole);

            // The oldest of the four points, then the three newer ones side
            // by side unless they wrap round the end.
            const uint32_t first = wrapOnce (line.writeIndex + length - whole - 2, length);
            const float* b = line.buffer.data();
            rows[j] = first + 3 < length ? Float4::loadUnaligned (b + first)
                                         : Float4::values (b[first], b[wrapOnce (first + 1, length)], b[wrapOnce (first + 2, length)],
                                                           b[wrapOnce (first + 3, length)]);
        }

        transpose (rows[0], rows[1], rows[2], rows[3]);
        const Float4 c = catmullRom (rows[0], rows[1], rows[2], rows[3], Float4::load (fraction));

        Float4 damp = Float4::loadUnaligned (dampState + group);
        damp = flushTiny (damp + (c - damp) * dampCoef);
        damp.storeUnaligned (dampState + group);
    }

    // Householder feedback I - 0.25 (all ones): every line hears all the others.
    float sum = 0.0f;
    for (int i = 0; i < lineCount; ++i)
        sum += lineGain[i] * dampState[i];
    const float mix = -0.25f * sum;

    for (int i = 0; i < lineCount; ++i)
    {
        auto& line = lines[i];
        const float input = (i % 2 == 0 ? diffusedLeft : diffusedRight);
        line.buffer[line.writeIndex] = lineGain[i] * dampState[i] + mix + 0.5f * input;
        collect (written, line.buffer[line.writeIndex]);
        line.writeIndex = line.writeIndex + 1 == line.buffer.size() ? 0 : line.writeIndex + 1;
    }

    silence.count (written == 0);

    const float* s = dampState;
    left = left + amount * 0.5f * (s[0] - s[2] + s[4] - s[6]);
    right = right + amount * 0.5f * (s[1] - s[3] + s[5] - s[7]);
}

namespace
{
// count values of a ring, from index start on, into a plain array.
inline void copyFromRing (const std::vector<float>& ring, uint32_t start, int count, float* destination) noexcept
{
    const auto length = static_cast<uint32_t> (ring.size());
    const auto head = std::min (static_cast<uint32_t> (count), length - start);
    std::memcpy (destination, ring.data() + start, head * sizeof (float));
    std::memcpy (destination + head, ring.data(), (static_cast<uint32_t> (count) - head) * sizeof (float));
}

// count values (at most the ring's length) into a ring from its write index
// on, which moves past them; each sample's bits collect whether its value
// was not 0.
inline void writeToRing (std::vector<float>& ring, uint32_t& writeIndex, const float* values, int count, uint32_t* bits) noexcept
{
    const auto length = static_cast<uint32_t> (ring.size());
    const auto head = std::min (static_cast<uint32_t> (count), length - writeIndex);
    std::memcpy (ring.data() + writeIndex, values, head * sizeof (float));
    std::memcpy (ring.data(), values + head, (static_cast<uint32_t> (count) - head) * sizeof (float));

    for (int t = 0; t < count; ++t)
        collect (bits[t], values[t]);

    writeIndex = wrapOnce (writeIndex + static_cast<uint32_t> (count), length);
}

// A diffuser over n samples (in place). The read of a sample lies delay
// samples back, so a stretch of at most delay samples reads only values
// written before it. (A delay of 0 reads the slot about to be written.)
void runAllpassBlock (Reverb::Allpass& stage, float* x, int n, uint32_t* bits, float* read) noexcept
{
    const auto length = static_cast<uint32_t> (stage.buffer.size());
    const int stretch = static_cast<int> (std::max (stage.delay, 1u));

    for (int start = 0; start < n;)
    {
        const int m = std::min (n - start, stretch);
        copyFromRing (stage.buffer, wrapOnce (stage.writeIndex + length - stage.delay, length), m, read);

        float* v = x + start;
        for (int t = 0; t < m; ++t)
        {
            const float d = read[t];
            const float sum = v[t] + allpassGain * d;
            read[t] = d - allpassGain * sum;
            v[t] = flushTiny (sum);
        }

        writeToRing (stage.buffer, stage.writeIndex, v, m, bits + start);
        std::memcpy (v, read, static_cast<size_t> (m) * sizeof (float));
        start += m;
    }
}
} // namespace

void Reverb::processBlock (float* left, float* right, int n, float amount) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // silent() needs this many samples in a row that wrote nothing but
        // 0, so the room cannot fall silent before the block ends.
        if (silence.samples + (n - i) <= silence.needed)
        {
            runBlock (left + i, right + i, n - i, amount);
            return;
        }

        if (left[i] == 0.0f && right[i] == 0.0f && silent())
        {
            left[i] = left[i] + 0.0f;
            right[i] = right[i] + 0.0f;
        }
        else
        {
            processSample (left[i], right[i], amount);
        }
    }
}

// The phases of runBlock, in the order it runs them.

inline void Reverb::diffuse (const float* left, const float* right, int n) noexcept
{
    auto& w = work;
    std::memcpy (w.diffused[0], left, static_cast<size_t> (n) * sizeof (float));
    std::memcpy (w.diffused[1], right, static_cast<size_t> (n) * sizeof (float));
    runAllpassBlock (allpasses[0], w.diffused[0], n, w.bits, w.window);
    runAllpassBlock (allpasses[1], w.diffused[0], n, w.bits, w.window);
    runAllpassBlock (allpasses[2], w.diffused[1], n, w.bits, w.window);
    runAllpassBlock (allpasses[3], w.diffused[1], n, w.bits, w.window);
}

inline int Reverb::placeReads (int n, uint32_t (&whole)[lineCount], float (&fraction)[lineCount]) const noexcept
{
    int stretch = n;

    for (int i = 0; i < lineCount; ++i)
    {
        const auto length = static_cast<uint32_t> (lines[i].buffer.size());
        const float clamped = std::clamp (delaySamples[i], 2.0f, static_cast<float> (length - 3));
        whole[i] = static_cast<uint32_t> (clamped);
        fraction[i] = clamped - static_cast<float> (whole[i]);
        stretch = std::min (stretch, static_cast<int> (whole[i]) - 1);
    }

    return stretch;
}

inline void Reverb::readLines (const uint32_t (&whole)[lineCount], const float (&fraction)[lineCount], int m) noexcept
{
    auto& w = work;

    for (int i = 0; i < lineCount; ++i)
    {
        const Line& line = lines[i];
        const auto length = static_cast<uint32_t> (line.buffer.size());
        copyFromRing (line.buffer, wrapOnce (line.writeIndex + length - whole[i] - 2, length), m + 3, w.window);

        const float* o = w.window;
        const float* l = w.window + 1;
        const float* h = w.window + 2;
        const float* g = w.window + 3;
        const float f = fraction[i];
        float* c = w.lines[i];

        for (int t = 0; t < m; ++t)
            c[t] = catmullRom (o[t], l[t], h[t], g[t], f);
    }
}

inline void Reverb::dampLines (int m) noexcept
{
    auto& w = work;
    float damp[lineCount];
    std::copy (std::begin (dampState), std::end (dampState), damp);
    const float coefficient = dampCoef;

    for (int t = 0; t < m; ++t)
        for (int i = 0; i < lineCount; ++i)
        {
            damp[i] = flushTiny (damp[i] + (w.lines[i][t] - damp[i]) * coefficient);
            w.lines[i][t] = damp[i];
        }

    std::copy (std::begin (damp), std::end (damp), dampState);
}

inline void Reverb::feedBack (int start, int m) noexcept
{
    auto& w = work;

    // Each sample's sum in line order.
    std::fill (w.mix, w.mix + m, 0.0f);
    for (int i = 0; i < lineCount; ++i)
    {
        const float gain = lineGain[i];
        const float* state = w.lines[i];
        for (int t = 0; t < m; ++t)
            w.mix[t] += gain * state[t];
    }
    for (int t = 0; t < m; ++t)
        w.mix[t] = -0.25f * w.mix[t];

    for (int i = 0; i < lineCount; ++i)
    {
        const float* input = w.diffused[i % 2] + start;
        for (int t = 0; t < m; ++t)
            w.written[t] = lineGain[i] * w.lines[i][t] + w.mix[t] + 0.5f * input[t];

        writeToRing (lines[i].buffer, lines[i].writeIndex, w.written, m, w.bits + start);
    }
}

inline void Reverb::addWet (float* left, float* right, int m, float amount) const noexcept
{
    const float* s[lineCount];
    for (int i = 0; i < lineCount; ++i)
        s[i] = work.lines[i];

    for (int t = 0; t < m; ++t)
    {
        left[t] = left[t] + amount * 0.5f * (s[0][t] - s[2][t] + s[4][t] - s[6][t]);
        right[t] = right[t] + amount * 0.5f * (s[1][t] - s[3][t] + s[5][t] - s[7][t]);
    }
}

void Reverb::runBlock (float* left, float* right, int n, float amount) noexcept
{
    std::fill (work.bits, work.bits + n, 0u);
    diffuse (left, right, n);

    // Each line's read: the same point and fraction for the whole block, the
    // newest of its four samples whole - 1 samples before the one written
    // now, so a stretch of whole - 1 samples reads only older values.
    uint32_t whole[lineCount];
    float fraction[lineCount];
    const int stretch = placeReads (n, whole, fraction);

    for (int start = 0; start < n;)
    {
        const int m = std::min (n - start, stretch);

        // The reads of readCubicInterpolated for every sample of the stretch;
        // the damping, sample by sample, each line's read becoming its state;
        // the Householder feedback; the wet signal.
        readLines (whole, fraction, m);
        dampLines (m);
        feedBack (start, m);
        addWet (left + start, right + start, m, amount);

        start += m;
    }

    // The count of silent samples as processSample leaves it.
    int last = n - 1;
    while (last >= 0 && work.bits[last] == 0)
        --last;

    const int32_t quiet = last >= 0 ? n - 1 - last : silence.samples + n;
    silence.samples = std::min (quiet, silence.needed);
}

void Reverb::clear() noexcept
{
    for (auto& line : lines)
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);

    for (auto& stage : allpasses)
        std::fill (stage.buffer.begin(), stage.buffer.end(), 0.0f);

    std::fill (std::begin (dampState), std::end (dampState), 0.0f);
    silence.full();
}

bool Reverb::silent() const noexcept
{
    uint32_t bits = 0;
    for (const float state : dampState)
        collect (bits, state);

    return silence.reached() && bits == 0;
}

float readCubicInterpolated (const Reverb::Line& line, float delay) noexcept
{
    const auto length = static_cast<uint32_t> (line.buffer.size());
    const float clamped = std::clamp (delay, 2.0f, static_cast<float> (length - 3));
    const auto i = static_cast<uint32_t> (clamped);
    const float t = clamped - static_cast<float> (i);

    // Newest sample at writeIndex - 1; h is i samples ago, l one sample older.
    // With the write index below the length and i in [2, length - 3], every
    // index lies in [1, 2 length - 2].
    const uint32_t base = line.writeIndex + length - i;
    const float g = line.buffer[wrapOnce (base + 1, length)];
    const float h = line.buffer[wrapOnce (base, length)];
    const float l = line.buffer[wrapOnce (base - 1, length)];
    const float o = line.buffer[wrapOnce (base - 2, length)];

    return catmullRom (o, l, h, g, t);
}

} // namespace tovalin
