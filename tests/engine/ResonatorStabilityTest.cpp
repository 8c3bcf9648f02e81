#include "engine/BodyResonator.h"
#include "engine/MaterialResonanceBank.h"
#include "engine/StringMaterial.h"
#include "engine/WoodBody.h"

#include <gtest/gtest.h>

using namespace tovalin;

namespace
{
// The poles of 1 - b1 z^-1 - b2 z^-2 lie inside the unit circle exactly when
// the coefficients fall inside the stability triangle.
void expectStable (const float* b1, const float* b2, int count, const char* what, double rate)
{
    for (int k = 0; k < count; ++k)
    {
        EXPECT_LT (std::abs (b2[k]), 1.0f) << what << " mode " << k << " at " << rate;
        EXPECT_LT (std::abs (b1[k]), 1.0f - b2[k]) << what << " mode " << k << " at " << rate;
    }
}
} // namespace

TEST (ResonatorStability, EveryPoleLiesInsideTheUnitCircleAtEveryRate)
{
    static BodyResonator body;
    static MaterialResonanceBank bank;
    static WoodBody wood;

    // From an 8 kHz host (where many modes are clamped to 0.45 of the rate) to 192 kHz.
    for (double rate : { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int material = 0; material < 3; ++material)
        {
            const auto& values = stringMaterial (material);

            body.configure (rate < 80000.0 ? 2.0 * rate : rate, 0x00710117u, values);
            expectStable (body.modes.b1, body.modes.b2, bodyModeCount, "body", rate);

            bank.configure (rate, 0x00710117u ^ 0x5F1E5EEDu, values);
            expectStable (bank.modes.b1, bank.modes.b2, materialModeCapacity, "material", rate);
            EXPECT_LT (std::abs (bank.dryCut.pole), 1.0f);
            EXPECT_LT (std::abs (bank.dryRestore.pole), 1.0f);
        }

        wood.configure (rate);
        expectStable (wood.modes.b1, wood.modes.b2, woodModeCount, "wood", rate);
    }
}
