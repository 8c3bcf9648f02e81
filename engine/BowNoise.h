#pragma once

namespace tovalin
{

// The bow's own noise, from the bow's white noise: a smoothed grit noise that
// roughens the strings' contacts, and a band of hiss heard directly.
struct BowNoise
{
    // What a reset clears.
    struct State
    {
        float grit = 0.0f;          // white noise through a 4 kHz one-pole
        float hissHigh = 0.0f;      // white noise above 2.5 kHz
        float hissLastInput = 0.0f;
        float hiss = 0.0f;          // that through a 4 kHz one-pole
    };

    void prepare (double internalRate) noexcept;
    void reset() noexcept { state = State(); }

    // One internal sample of white noise in.
    void step (float white) noexcept
    {
        auto& s = state;
        s.grit = (1.0f - gritPole) * white + gritPole * s.grit;
        s.hissHigh = hissHighCoef * (s.hissHigh + white - s.hissLastInput);
        s.hissLastInput = white;
        s.hiss = (1.0f - hissPole) * s.hissHigh + hissPole * s.hiss;
    }

    float grit() const noexcept { return state.grit; }
    float hiss() const noexcept { return state.hiss; }

private:
    State state;

    float gritPole = 0.0f;
    float hissHighCoef = 0.0f;
    float hissPole = 0.0f;
};

} // namespace tovalin
