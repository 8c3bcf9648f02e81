#include "engine/ParameterSnapshot.h"
#include "engine/StringMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

using namespace tovalin;

namespace
{
float decibelsToGain (double db) { return static_cast<float> (std::pow (10.0, db / 20.0)); }

bool sameMaterial (const StringMaterial& a, const StringMaterial& b)
{
    return std::memcmp (&a, &b, sizeof (StringMaterial)) == 0;
}
} // namespace

TEST (StringMaterial, MaterialsDifferOnlyWhereTheirVoicingsDo)
{
    const auto& bright = stringMaterial (MaterialChoice::bright);
    const auto& mellow = stringMaterial (MaterialChoice::mellow);
    const auto& steel = stringMaterial (MaterialChoice::steel);

    // Steel keeps Bright's bank and brightness and changes six bands of the curve.
    StringMaterial steelWithBrightCurve = steel;
    std::set<int> steelBands;
    for (int band = 0; band < levelCurveBands; ++band)
    {
        if (steel.levelCurveDb[band] != bright.levelCurveDb[band])
            steelBands.insert (band);
        steelWithBrightCurve.levelCurveDb[band] = bright.levelCurveDb[band];
    }
    EXPECT_EQ (steelBands, (std::set<int> { 4, 5, 7, 9, 10, 11 }));
    EXPECT_TRUE (sameMaterial (steelWithBrightCurve, bright));

    // Mellow keeps Bright's curve, does not follow the playing with its
    // brightness, and starts its fewer resonances higher.
    EXPECT_EQ (std::memcmp (mellow.levelCurveDb, bright.levelCurveDb, sizeof (bright.levelCurveDb)), 0);
    EXPECT_TRUE (bright.followsBrightness());
    EXPECT_TRUE (steel.followsBrightness());
    EXPECT_FALSE (mellow.followsBrightness());
    EXPECT_GT (mellow.lowestModeHz, bright.lowestModeHz);

    // Any choice that is not Mellow or Steel is Bright.
    for (int choice : { -1, 3, 99 })
        EXPECT_TRUE (sameMaterial (stringMaterial (choice), bright)) << choice;
}

TEST (StringMaterial, GainCurveHoldsItsEndsAndInterpolatesInDecibels)
{
    const auto& bright = stringMaterial (MaterialChoice::bright);
    const auto& steel = stringMaterial (MaterialChoice::steel);

    struct Case
    {
        const StringMaterial* material;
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
        EXPECT_NEAR (materialGainAt (*c.material, c.frequency), decibelsToGain (c.expectedDb), 2.0e-5f * decibelsToGain (c.expectedDb))
            << c.frequency << " Hz";
}
