/*
 * Turns corner, damping and rate into the coefficients that step uses; capping the corner at 0.45
 * of the rate keeps the tangent finite.
 */
#include "engine/StateVariableFilter.h"

#include <algorithm>
#include <cmath>

namespace tovalin
{

void StateVariableFilter::design (double cornerHz, double damping, double rate, Products products) noexcept
{
    constexpr double pi = 3.141592653589793;
    const double g = std::tan (pi * std::min (0.45 * rate, cornerHz) / rate);
    const double first = 1.0 / ((damping + g) * g + 1.0);

    a1 = static_cast<float> (first);

    if (products == Products::inDouble)
    {
        a2 = static_cast<float> (g * first);
        a3 = static_cast<float> (g * g * first);
    }
    else
    {
        // Here a2 and a3 are products of floats that are already rounded, so they can differ from
        // the double path in the last bits.
        const auto gf = static_cast<float> (g);
        a2 = a1 * gf;
        a3 = a2 * gf;
    }

    k = static_cast<float> (damping);
}

} // namespace tovalin
