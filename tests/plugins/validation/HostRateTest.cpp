#include "ClapHost.h"
#include "HostedInstrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <sys/resource.h>

using namespace tovalin::test;

namespace
{
constexpr double playingRate = 48000.0;
constexpr int blockSize = 512;
constexpr std::int64_t renderLength = 9600;
constexpr double audibleRms = 1.0e-3;

// Rates a host may hand over that the instrument does not play at: no number,
// or far outside what any sound card runs at (it plays from 8 to 384 kHz).
struct RefusedRate
{
    const char* what;
    double rate;
};

const RefusedRate refusedRates[] = {
    { "NaN", std::numeric_limits<double>::quiet_NaN() },
    { "infinity", std::numeric_limits<double>::infinity() },
    { "a gigahertz", 1.0e9 },
    { "1e300 Hz", 1.0e300 },
    { "just below 8 kHz", 7999.0 },
    { "just above 384 kHz", 384001.0 },
    { "the smallest positive number", std::numeric_limits<double>::denorm_min() },
    { "zero", 0.0 },
    { "a negative rate", -48000.0 },
};

std::vector<TimedMidi> aNote()
{
    return { { 10, juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (100)) } };
}

// The most memory the process has held so far, in bytes.
long long peakResidentBytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return static_cast<long long> (usage.ru_maxrss) * 1024;
}

// Far more than an engine at any supported rate takes, far less than one
// built for a gigahertz (4 GB).
constexpr long long allowedGrowth = 256LL << 20;
} // namespace

//==============================================================================
// JUCE's VST3 wrapper prepares the processor at whatever rate the host sets
// up and gives it no way to refuse: a rate the instrument does not play at
// leaves it silent (also mid-note), without a crash or a huge allocation, and
// the next supported rate plays again.
TEST (HostRates, TheVst3StaysSilentAtARateItDoesNotSupport)
{
    const auto peakBefore = peakResidentBytes();

    for (const auto& refused : refusedRates)
    {
        SCOPED_TRACE (refused.what);
        auto plugin = hosted::loadPrepared (playingRate, blockSize);
        ASSERT_NE (plugin, nullptr);

        HostRender before (*plugin, blockSize);
        before.run (renderLength, fixedBlocks (blockSize), aNote());
        ASSERT_GT (inspect (before.output()).rms, audibleRms);

        plugin->prepareToPlay (refused.rate, blockSize);
        HostRender during (*plugin, blockSize);
        during.run (renderLength, fixedBlocks (blockSize), aNote());
        const auto silence = inspect (during.output());
        EXPECT_EQ (silence.nonZero + silence.nonFinite, 0) << describe (silence);

        plugin->prepareToPlay (playingRate, blockSize);
        HostRender after (*plugin, blockSize);
        after.run (renderLength, fixedBlocks (blockSize), aNote());
        EXPECT_GT (inspect (after.output()).rms, audibleRms);
    }

    EXPECT_LT (peakResidentBytes() - peakBefore, allowedGrowth);
}

//==============================================================================
// CLAP lets a plug-in refuse activation, but clap-juce-extensions' wrapper
// activates whatever the processor does (only clap-helpers' own check refuses
// zero and negative rates): so the instrument activated at a rate it does not
// play at writes silence into every sample, and plays again once activated at
// a supported rate.
using ClapHostRates = clapHosted::ClapTest;

TEST_F (ClapHostRates, TheClapStaysSilentAtARateItDoesNotSupport)
{
    const auto peakBefore = peakResidentBytes();

    for (const auto& refused : refusedRates)
    {
        SCOPED_TRACE (refused.what);
        auto instance = clapHosted::Instance::create();
        ASSERT_NE (instance, nullptr);

        ASSERT_TRUE (instance->activate (playingRate, 1, blockSize));
        clapHosted::Render before (*instance, blockSize);
        before.run (renderLength, fixedBlocks (blockSize), aNote());
        ASSERT_GT (inspect (before.output()).rms, audibleRms);

        if (instance->activate (refused.rate, 1, blockSize))
        {
            clapHosted::Render during (*instance, blockSize);
            during.run (renderLength, fixedBlocks (blockSize), aNote());
            EXPECT_TRUE (during.allCallsSucceeded());
            const auto silence = inspect (during.output());
            EXPECT_EQ (silence.nonZero + silence.nonFinite, 0) << describe (silence);
        }

        ASSERT_TRUE (instance->activate (playingRate, 1, blockSize));
        clapHosted::Render after (*instance, blockSize);
        after.run (renderLength, fixedBlocks (blockSize), aNote());
        EXPECT_GT (inspect (after.output()).rms, audibleRms);
    }

    EXPECT_LT (peakResidentBytes() - peakBefore, allowedGrowth);
}
