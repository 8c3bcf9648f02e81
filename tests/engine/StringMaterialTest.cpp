#include "engine/StringMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace tovalin;

namespace
{
struct Material
{
    float v[materialValueCount];
    explicit Material (int index) { setStringMaterialTables (v, index); }
};

float decibelsToGain (double db) { return static_cast<float> (std::pow (10.0, db / 20.0)); }
} // namespace

TEST (StringMaterial, MaterialsDifferOnlyWhereTheirVoicingsDo)
{
    const Material bright (0), mellow (1), steel (2);

    // Steel keeps Bright's bank and brightness and changes six bands of the curve.
    std::set<int> steelDiffers, mellowDiffers;
    for (int i = 0; i < materialValueCount; ++i)
    {
        if (steel.v[i] != bright.v[i])
            steelDiffers.insert (i);
        if (mellow.v[i] != bright.v[i])
            mellowDiffers.insert (i);
    }
    EXPECT_EQ (steelDiffers, (std::set<int> { 4, 5, 7, 9, 10, 11 }));
    EXPECT_EQ (mellowDiffers, (std::set<int> { 12, 13, 14, 15, 16, 17, 18, 19, 20 }));

    // Mellow switches the brightness tracking off entirely.
    EXPECT_EQ (mellow.v[12], 0.0f);
    EXPECT_EQ (mellow.v[13], 0.0f);
    EXPECT_EQ (mellow.v[14], 0.0f);

    // Any index that is not Mellow or Steel is Bright.
    for (int index : { -1, 3, 99 })
    {
        const Material other (index);
        for (int i = 0; i < materialValueCount; ++i)
            EXPECT_EQ (other.v[i], bright.v[i]) << "index " << index << " value " << i;
    }
}

TEST (StringMaterial, GainCurveHoldsItsEndsAndInterpolatesInDecibels)
{
    const Material bright (0), steel (2);

    struct Case
    {
        const Material* material;
        float frequency;
        double expectedDb;
    };

    const Case cases[] = {
        { &bright, 60.0f, -16.5 },
        { &bright, 30.0f, -16.5 },  // below band 0: held
        { &bright, 1.0f, -16.5 },
        { &bright, 20000.0f, -12.4 }, // above band 11: held
        { &steel, 20000.0f, -11.0 },
        { &bright, static_cast<float> (60.0 * std::pow (2.0, 0.65 * 4)), 11.7 },           // exactly on band 4
        { &bright, static_cast<float> (60.0 * std::pow (2.0, 0.65 * 4.5)), (11.7 + 0.1) / 2 }, // halfway to band 5
        { &bright, static_cast<float> (60.0 * std::pow (2.0, 0.65 * 10.25)), -3.0 + 0.25 * (-12.4 + 3.0) },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (materialGainAt (c.material->v, c.frequency), decibelsToGain (c.expectedDb), 2.0e-5f * decibelsToGain (c.expectedDb))
            << c.frequency << " Hz";
}
