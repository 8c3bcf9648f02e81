/*
 * Maps grit through three breakpoint tables by linear interpolation, holding the end values
 * outside the table's range.
 */
#include "engine/ParameterSnapshot.h"

namespace tovalin
{
namespace
{
struct CurvePoint
{
    float x, y;
};

template <int N>
float evaluateCurve (const CurvePoint (&points)[N], float g) noexcept
{
    // At or below the first x, the first y holds.
    if (g <= points[0].x)
        return points[0].y;

    for (int i = 1; i < N; ++i)
    {
        const auto& p0 = points[i - 1];
        const auto& p1 = points[i];

        // For example, roughness at grit 0.2 lies between (0, 0.15) and (0.35, 0.5): 0.2·0.35/0.35
        // + 0.15 = 0.35.
        if (g <= p1.x)
            return (g - p0.x) * (p1.y - p0.y) / (p1.x - p0.x) + p0.y;
    }

    return points[N - 1].y;
}

// Equal y values make a flat stretch; roughness stays 0.5 from grit 0.35 to 0.5.
constexpr CurvePoint roughnessCurve[] = { { 0.0f, 0.15f }, { 0.35f, 0.5f }, { 0.5f, 0.5f }, { 1.0f, 0.8f } };
constexpr CurvePoint wobbleCurve[] = { { 0.0f, 0.2f }, { 0.3f, 1.0f }, { 1.0f, 1.0f } };
constexpr CurvePoint biteCurve[] = { { 0.0f, 0.04f }, { 0.4f, 0.16f }, { 0.5f, 0.2f }, { 1.0f, 0.55f } };
} // namespace

float roughnessFromGrit (float grit) noexcept { return evaluateCurve (roughnessCurve, grit); }
float wobbleFromGrit (float grit) noexcept { return evaluateCurve (wobbleCurve, grit); }
float biteFromGrit (float grit) noexcept { return evaluateCurve (biteCurve, grit); }

} // namespace tovalin
