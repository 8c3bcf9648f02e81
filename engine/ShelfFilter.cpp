/*
 * Designs the shelf's five coefficients in double precision, divides them by a0 and rounds them to
 * float; it also tests and resets the eight states that process updates, where a -0 state counts
 * as not silent.
 */
#include "engine/ShelfFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tovalin
{

void ShelfFilter::design (Kind kind, double cornerHz, double gainDb, double rate) noexcept
{
    constexpr double twoPi = 6.283185307179586;
    // At a 32 kHz rate, a 20 kHz corner is lowered to 14.4 kHz.
    const double f0 = std::min (cornerHz, 0.45 * rate);
    const double w0 = twoPi * f0 / rate;
    const double a = std::pow (10.0, gainDb / 40.0);
    const double alpha = std::sin (w0) / 2.0 * std::sqrt (2.0);
    const double k = 2.0 * std::sqrt (a) * alpha;
    const double c = std::cos (w0);

    double nb0, nb1, nb2, na0, na1, na2;

    if (kind == Kind::high)
    {
        nb0 = a * ((a + 1.0) + (a - 1.0) * c + k);
        nb1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c);
        nb2 = a * ((a + 1.0) + (a - 1.0) * c - k);
        na0 = (a + 1.0) - (a - 1.0) * c + k;
        na1 = 2.0 * ((a - 1.0) - (a + 1.0) * c);
        na2 = (a + 1.0) - (a - 1.0) * c - k;
    }
    else
    {
        nb0 = a * ((a + 1.0) - (a - 1.0) * c + k);
        nb1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c);
        nb2 = a * ((a + 1.0) - (a - 1.0) * c - k);
        na0 = (a + 1.0) + (a - 1.0) * c + k;
        na1 = -2.0 * ((a - 1.0) + (a + 1.0) * c);
        na2 = (a + 1.0) + (a - 1.0) * c - k;
    }

    // After the division by na0 the leading denominator coefficient is 1, which process relies on
    // because it has no a0 term.
    b0 = static_cast<float> (nb0 / na0);
    b1 = static_cast<float> (nb1 / na0);
    b2 = static_cast<float> (nb2 / na0);
    a1 = static_cast<float> (na1 / na0);
    a2 = static_cast<float> (na2 / na0);
}

bool ShelfFilter::silent() const noexcept
{
    uint32_t bits = 0;

    for (const auto& channel : state)
        for (const float x : channel)
        {
            uint32_t b;
            std::memcpy (&b, &x, sizeof (b));
            // OR-ing the raw bits gives zero only when every state is +0.
            bits |= b;
        }

    return bits == 0 && b0 > 0.0f;
}

void ShelfFilter::clear() noexcept
{
    // Both channels' four states lie next to each other, so the eight floats from the first one
    // cover them all.
    std::fill (&state[0][0], &state[0][0] + 8, 0.0f);
}

} // namespace tovalin
