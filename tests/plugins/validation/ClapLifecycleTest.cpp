#include "ClapHost.h"

#include "support/AudioThreadWatch.h"

#include <gtest/gtest.h>

using namespace tovalin::test;
using clapHosted::ClapTest;
using clapHosted::Instance;

namespace
{
// What hosts do with an instance between creating and destroying it: set
// parameters, play at one rate, move to another rate and block size, reset,
// save and load the state, and keep a second instance alive beside it.
void useLikeAHost()
{
    auto first = Instance::create();
    auto second = Instance::create();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    first->flushValues ({ { first->parameterNamed ("Reverb").id, 0.8 } });

    const std::vector<TimedMidi> notes { { 5, juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)) },
                                         { 3000, juce::MidiMessage::noteOff (1, 60) } };

    ASSERT_TRUE (first->activate (44100.0, 1, 64));
    clapHosted::Render (*first, 64).run (4096, fixedBlocks (64), notes);

    ASSERT_TRUE (first->activate (96000.0, 1, 512));
    first->plugin().reset (&first->plugin());
    clapHosted::Render (*first, 512).run (4096, fixedBlocks (512), notes);

    const auto state = first->saveState();
    ASSERT_TRUE (state.has_value());
    EXPECT_TRUE (second->loadState (*state));

    ASSERT_TRUE (second->activate (48000.0, 1, 256));
    clapHosted::Render (*second, 256).run (4096, fixedBlocks (256), notes);
}
} // namespace

using ClapLifecycle = ClapTest;

// After a first round (which may build what the module keeps for its
// lifetime), every further round of creating, using and destroying
// instances returns every heap block it took.
TEST_F (ClapLifecycle, DestroyedInstancesLeaveNoHeapBlocksBehind)
{
    QUILLMERE_SKIP_WITHOUT_AUDIO_THREAD_WATCH();

    useLikeAHost();
    const auto before = AudioThreadWatch::liveHeapBlocks();

    for (int round = 0; round < 3; ++round)
        useLikeAHost();

    EXPECT_EQ (AudioThreadWatch::liveHeapBlocks() - before, 0) << "heap blocks left behind by three rounds";
}
