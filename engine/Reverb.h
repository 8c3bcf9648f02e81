#pragma once

#include "engine/SilenceCount.h"

#include <cstdint>
#include <vector>

namespace tovalin
{

// The room: two allpass diffusers per channel into an eight-line feedback
// delay network with damping and a Householder feedback matrix. Base rate.
class Reverb
{
public:
    // Builds every buffer for the largest room at this rate (allocates) and
    // applies setParameters (1, 2, 0.5).
    explicit Reverb (float sampleRate);

    // Size 0.3..2, decay time in seconds (>= 0.1), damping 0..1. No allocation.
    void setParameters (float size, float decaySeconds, float damping) noexcept;

    // One stereo sample in, dry plus amount x wet out (in place).
    void processSample (float& left, float& right, float amount) noexcept;

    // The most samples processBlock takes at once.
    static constexpr int blockCapacity = 256;

    // n samples (at most blockCapacity), exactly as this gives them sample
    // by sample: a silent room adds 0 to a silent sample (and does not run),
    // otherwise processSample.
    void processBlock (float* left, float* right, int n, float amount) noexcept;

    // Zeros every line and allpass buffer and the damping states; write
    // indices, gains, delays and the coefficient stay.
    void clear() noexcept;

    // Whether the room is exactly at rest: every buffer holds zeros (each has
    // received nothing else for longer than it is long) and so do the damping
    // states. A silent room adds 0 to an input of 0 and stays silent.
    bool silent() const noexcept;

    struct Line
    {
        std::vector<float> buffer;
        uint32_t writeIndex = 0;
    };

    struct Allpass
    {
        std::vector<float> buffer;
        uint32_t writeIndex = 0;
        uint32_t delay = 0;
    };

    static constexpr int lineCount = 8;
    static constexpr int allpassCount = 4;

    Line lines[lineCount];
    float dampState[lineCount] = {};
    float lineGain[lineCount] = {};
    float delaySamples[lineCount] = {};
    float dampCoef = 0.0f;
    Allpass allpasses[allpassCount];
    float sampleRate = 0.0f;

    // What the buffers have received since they last held anything but
    // zeros, for silent() (needed: the longest buffer's length).
    SilenceCount silence;

private:
    // n samples through processSample's arithmetic, for a room that does not
    // fall silent before they end. Every delay the room reads is at least one
    // sample, so the block goes in stretches no longer than the shortest
    // delay: a stretch reads only what was written before it, and its reads
    // and the arithmetic on them run over the whole stretch at once; only
    // the damping recursion goes sample by sample.
    void runBlock (float* left, float* right, int n, float amount) noexcept;

    // The phases of runBlock: the diffusers take the block's inputs; each
    // line's read point (returning the longest stretch that reads only
    // what was written before it); then for each stretch of m samples the
    // lines' reads, their damping, the feedback written into the lines, and
    // the wet signal added to the outputs.
    void diffuse (const float* left, const float* right, int n) noexcept;
    int placeReads (int n, uint32_t (&whole)[lineCount], float (&fraction)[lineCount]) const noexcept;
    void readLines (const uint32_t (&whole)[lineCount], const float (&fraction)[lineCount], int m) noexcept;
    void dampLines (int m) noexcept;
    void feedBack (int start, int m) noexcept;
    void addWet (float* left, float* right, int m, float amount) const noexcept;

    // processBlock's working memory: the diffused inputs, what each sample
    // wrote that was not 0, and per line its reads, then its damping states.
    struct Work
    {
        alignas (32) float diffused[2][blockCapacity];
        alignas (32) float window[blockCapacity + 4];
        alignas (32) float lines[lineCount][blockCapacity];
        alignas (32) float written[blockCapacity];
        alignas (32) float mix[blockCapacity];
        uint32_t bits[blockCapacity];
    };

    Work work;
};

// Catmull-Rom read of a line, the given number of samples ago.
float readCubicInterpolated (const Reverb::Line& line, float delay) noexcept;

} // namespace tovalin
