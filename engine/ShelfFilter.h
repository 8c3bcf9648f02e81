#pragma once

namespace tovalin
{

// A shelving biquad of the Audio EQ Cookbook (slope 1) for the bass and
// treble EQ: five coefficients normalised by a0, and the direct-form-I states
// x1, x2, y1, y2 of the left channel, then of the right channel.
struct ShelfFilter
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float state[2][4] = {};

    enum class Kind
    {
        low,
        high
    };

    // The corner is kept below 0.45 of the rate, so that the design stays
    // stable at very low host rates. 0 dB passes the signal unchanged.
    void design (Kind kind, double cornerHz, double gainDb, double rate) noexcept;

    void clear() noexcept;

    // Every state an exact +0 and b0 positive: then an input of +0 gives +0
    // (b0 x is +0, and adding or taking away zeros of either sign leaves it
    // so) and the states stay as they are.
    bool silent() const noexcept;

    // One sample of channel 0 (left) or 1 (right).
    float process (int channel, float x) noexcept
    {
        float* s = state[channel];
        const float y = b0 * x + b1 * s[0] + b2 * s[1] - a1 * s[2] - a2 * s[3];
        s[1] = s[0];
        s[0] = x;
        s[3] = s[2];
        s[2] = y;
        return y;
    }
};

} // namespace tovalin
