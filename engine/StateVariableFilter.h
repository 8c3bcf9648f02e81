#pragma once

#include "engine/Random.h"

namespace tovalin
{

// The trapezoidal state-variable filter of two integrators, used wherever the
// engine needs one: the body's low cut, the high-pass of the bow noise that
// drives the body, and the output chain's brightness shelf. Coefficients from
// g = tan(pi fc / fs) (the corner held below 0.45 fs) and the damping k:
// a1 = 1 / ((k + g) g + 1), a2 = g a1, a3 = g g a1.
struct StateVariableFilter
{
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f, k = 0.0f;
    float s1 = 0.0f, s2 = 0.0f; // the integrator states

    // Where a2 and a3 are formed: in double precision from a1 and g (then
    // rounded), or in single precision from the rounded a1 and g (a3 as a2 g),
    // as the brightness shelf has always done. Renders depend on both.
    enum class Products
    {
        inDouble,
        inSingle
    };

    void design (double cornerHz, double damping, double rate, Products products = Products::inDouble) noexcept;

    void clear() noexcept { s1 = s2 = 0.0f; }

    // Both integrators at rest: an input of 0 then gives 0 on every output.
    bool silent() const noexcept { return s1 == 0.0f && s2 == 0.0f; }

    template <typename Value>
    struct BandAndLow
    {
        Value band, low;
    };

    using Outputs = BandAndLow<float>;

    // One sample: advances the integrators and returns the band-pass and
    // low-pass outputs (the high-pass is x - k band - low).
    Outputs process (float x) noexcept { return step (x, s1, s2); }

    float highPass (float x) noexcept { return highPass (x, s1, s2); }

    // The same with the integrator states given: of a float, or of a vector
    // of a lane kit (several signals through one design, a lane each).
    template <typename Value>
    BandAndLow<Value> step (Value x, Value& state1, Value& state2) const noexcept
    {
        const Value d = x - state2;
        const Value band = a1 * state1 + a2 * d;
        const Value low = state2 + a2 * state1 + a3 * d;
        state1 = flushTiny (2.0f * band - state1);
        state2 = flushTiny (2.0f * low - state2);
        return { band, low };
    }

    template <typename Value>
    Value highPass (Value x, Value& state1, Value& state2) const noexcept
    {
        const auto out = step (x, state1, state2);
        return x - k * out.band - out.low;
    }
};

} // namespace tovalin
