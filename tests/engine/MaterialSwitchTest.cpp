/*
 * Tests that choosing a string material through setParameters leaves the body resonator and
 * material bank exactly as a fresh configure would, ringing states included, and that the change
 * costs about as little CPU time as a call that changes nothing. EngineFixture owns an engine
 * created at 48 kHz and pushes its ParameterSnapshot on each change. makeSound drives both
 * resonators through TestSetUp so a switch has states to discard. sameBody and sameBank compare
 * every stored field by its bytes.
 */
#include "engine/EngineTestSupport.h"
#include "engine/TestSetUp.h"
#include "engine/ViolinEngine.h"
#include "support/CpuTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace tovalin;

namespace
{
template <typename T, size_t N>
bool sameBits (const T (&a)[N], const T (&b)[N])
{
    return std::memcmp (a, b, sizeof (a)) == 0;
}

template <typename T>
bool sameBytes (const T& a, const T& b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

::testing::AssertionResult sameBody (const BodyResonator& a, const BodyResonator& b)
{
    if (! test::sameModes (a.modes, b.modes))
        return ::testing::AssertionFailure() << "modes differ";
    // Weights and low-cut states are compared by bits, so -0 against 0 counts as a difference.
    if (! (sameBits (a.feedbackWeight, b.feedbackWeight) && sameBits (a.leftWeight, b.leftWeight) && sameBits (a.rightWeight, b.rightWeight)))
        return ::testing::AssertionFailure() << "weights differ";
    for (int i = 0; i < 2; ++i)
        if (! (sameBytes (a.lowCut[i], b.lowCut[i]) && sameBits (a.lowCutState[i], b.lowCutState[i])))
            return ::testing::AssertionFailure() << "low cut section " << i << " differs";
    if (a.sampleRate != b.sampleRate || std::memcmp (&a.bodyFeedback, &b.bodyFeedback, sizeof (float)) != 0)
        return ::testing::AssertionFailure() << "rate or feedback differs";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameBank (const MaterialResonanceBank& a, const MaterialResonanceBank& b)
{
    // The modes and two correction filters of plain floats, and nothing else.
    static_assert (sizeof (CorrectionFilter) == 4 * sizeof (float), "unexpected padding");
    // If MaterialResonanceBank gains a field, this fails to compile, so sameBank cannot miss
    // comparing it.
    static_assert (sizeof (MaterialResonanceBank) == sizeof (a.modes) + 2 * sizeof (CorrectionFilter), "unexpected fields");
    if (! (test::sameModes (a.modes, b.modes) && sameBytes (a.dryCut, b.dryCut) && sameBytes (a.dryRestore, b.dryRestore)))
        return ::testing::AssertionFailure() << "material banks differ";
    return ::testing::AssertionSuccess();
}

struct EngineFixture
{
    ViolinEngine* engine = createEngine (48000.0);
    ParameterSnapshot params;

    EngineFixture() { engine->setParameters (params); }
    ~EngineFixture() { deleteEngine (engine); }

    void setStrings (int index)
    {
        params.stringMaterial = index;
        engine->setParameters (params);
    }

    // Leaves ringing states in both banks, as playing would.
    void makeSound()
    {
        auto set = TestSetUp::of (*engine);
        float l, r;
        for (int n = 0; n < 500; ++n)
        {
            // A pulse train: 0.7 for 3 samples in every 37, otherwise -0.1.
            const float x = (n % 37) < 3 ? 0.7f : -0.1f;
            set.body.process (x, l, r);
            set.output.materialBank.process (x);
        }
    }
};
} // namespace

TEST (MaterialSwitch, SwitchingStringsLeavesTheBanksAsAFreshDesignWould)
{
    EngineFixture f;
    ASSERT_NE (f.engine, nullptr);

    // Mellow, back to Bright, then Steel, then an index beyond the list (Bright).
    for (const int index : { 1, 0, 2, 1, 7 })
    {
        f.makeSound();
        f.setStrings (index);

        const auto& material = stringMaterial (index);
        EXPECT_EQ (std::memcmp (&f.engine->view().material, &material, sizeof (StringMaterial)), 0) << index;
        // The stored choice is the index as given, 7 included, even though material 7 resolves to
        // Bright.
        EXPECT_EQ (f.engine->view().materialChoice, index);

        static BodyResonator body;
        static MaterialResonanceBank bank;
        body.configure (f.engine->view().internalRate, ViolinEngine::bodySeed, material);
        // The engine's bank is expected to use bodySeed xor 0x5F1E5EEDu and the base rate, while
        // the body uses the internal rate.
        bank.configure (f.engine->view().baseRate, ViolinEngine::bodySeed ^ 0x5F1E5EEDu, material);

        EXPECT_TRUE (sameBody (f.engine->view().body, body)) << "strings " << index;
        EXPECT_TRUE (sameBank (f.engine->view().output.materialBank, bank)) << "strings " << index;
    }

    // Repeating the same choice changes nothing, not even the ringing states.
    f.makeSound();
    static BodyResonator ringing;
    // Snapshot of the ringing body; setting 7 again repeats the last choice and must leave even
    // these states untouched.
    ringing = f.engine->view().body;
    f.setStrings (7);
    EXPECT_TRUE (sameBody (f.engine->view().body, ringing));
}

TEST (MaterialSwitch, ChangingStringsCostsAboutAsLittleAsAnyOtherParameterCall)
{
    // The full design takes milliseconds; on the audio thread a change may
    // only copy. Processor time, best of several tries, so that a busy
    // machine does not decide.
    EngineFixture f;
    ASSERT_NE (f.engine, nullptr);

    const auto timeCall = [&f] (int index) {
        f.params.stringMaterial = index;
        return test::cpuTimeOf ([&f] { f.engine->setParameters (f.params); });
    };

    // Starts far above any real time, so the first min always takes a measurement.
    auto unchanged = test::CpuTime::ms (1.0e9), changed = test::CpuTime::ms (1.0e9);
    for (int i = 0; i < 30; ++i)
    {
        // Each pass makes one change call, then repeats the same index as the unchanged call: 1
        // first, after the Bright start, then 0, 1 and so on.
        const int index = (i + 1) % 2; // Mellow, Bright, Mellow, ... after the Bright start
        changed = std::min (changed, timeCall (index));
        unchanged = std::min (unchanged, timeCall (index));
    }

    // The best change may exceed the best unchanged call by at most 0.2 ms.
    EXPECT_LT (changed, unchanged + test::CpuTime::ms (0.2));
}
