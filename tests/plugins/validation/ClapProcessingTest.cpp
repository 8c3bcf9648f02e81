#include "ClapHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

using namespace tovalin::test;

namespace
{
std::int64_t samplesIn (double seconds, double sampleRate)
{
    return static_cast<std::int64_t> (std::llround (seconds * sampleRate));
}

// The block sizes of one render, fixed in advance so that two formats render
// the same blocks and events can be put at the starts of blocks.
class BlockPlan
{
public:
    // Blocks of blockSize, or of random sizes up to maximumBlockSize when
    // blockSize is 0.
    BlockPlan (std::int64_t length, int blockSize, int maximumBlockSize, std::uint32_t seed)
    {
        const auto randomSizes = randomBlocks (maximumBlockSize, seed);

        for (std::int64_t position = 0; position < length;)
        {
            const int size = static_cast<int> (std::min<std::int64_t> (
                length - position, blockSize > 0 ? blockSize : randomSizes (position)));
            sizes[position] = size;
            position += size;
        }
    }

    HostRender::BlockSizer sizer() const
    {
        return [this] (std::int64_t position) { return sizes.at (position); };
    }

    // The start of the first block at or after the time.
    std::int64_t blockStartFrom (std::int64_t time) const
    {
        const auto found = sizes.lower_bound (time);
        return found != sizes.end() ? found->first : sizes.rbegin()->first;
    }

private:
    std::map<std::int64_t, int> sizes;
};

// An MPE phrase: notes on two member channels and the global channel, each
// member note bent on its own, with pressure and timbre. JUCE's VST3 hosting
// turns pitch bend, pressure and controllers into parameter changes that reach
// the plug-in at the start of a block, so those sit at block starts; notes sit
// inside blocks.
std::vector<TimedMidi> mpePhrase (double rate, const BlockPlan& plan, bool withExpression)
{
    const auto at = [rate] (double seconds, int offset) { return samplesIn (seconds, rate) + offset; };
    const auto onBlock = [rate, &plan] (double seconds) { return plan.blockStartFrom (samplesIn (seconds, rate)); };
    const auto velocity = [] (int v) { return static_cast<juce::uint8> (v); };

    std::vector<TimedMidi> events {
        { at (0.05, 7), juce::MidiMessage::noteOn (2, 64, velocity (100)) },
        { at (0.12, 3), juce::MidiMessage::noteOn (3, 71, velocity (84)) },
        { at (0.70, 13), juce::MidiMessage::noteOff (2, 64) },
        { at (0.75, 5), juce::MidiMessage::noteOn (1, 67, velocity (110)) },
        { at (0.92, 1), juce::MidiMessage::noteOff (3, 71) },
        { at (0.97, 11), juce::MidiMessage::noteOff (1, 67) },
    };

    if (withExpression)
    {
        const TimedMidi expression[] = {
            { onBlock (0.20), juce::MidiMessage::pitchWheel (2, 8192 + 600) },
            { onBlock (0.30), juce::MidiMessage::pitchWheel (3, 8192 - 450) },
            { onBlock (0.35), juce::MidiMessage::channelPressureChange (2, 90) },
            { onBlock (0.40), juce::MidiMessage::controllerEvent (3, 74, 100) },
            { onBlock (0.45), juce::MidiMessage::pitchWheel (1, 8192 + 1000) },
            { onBlock (0.60), juce::MidiMessage::pitchWheel (2, 8192 - 300) },
        };
        events.insert (events.end(), std::begin (expression), std::end (expression));
    }

    // Controllers before notes at the same sample, as the VST3 wrapper orders
    // them.
    std::stable_sort (events.begin(), events.end(), [] (const TimedMidi& a, const TimedMidi& b)
                      { return a.time < b.time || (a.time == b.time && ! a.message.isNoteOnOrOff() && b.message.isNoteOnOrOff()); });
    return events;
}

Signal renderClap (double rate, int maximumBlockSize, const BlockPlan& plan, const std::vector<TimedMidi>& events,
                   std::int64_t length)
{
    auto instance = clapHosted::Instance::create();
    EXPECT_NE (instance, nullptr);
    if (instance == nullptr)
        return {};

    EXPECT_TRUE (instance->activate (rate, 1, static_cast<std::uint32_t> (maximumBlockSize)));
    clapHosted::Render render (*instance, maximumBlockSize);
    render.run (length, plan.sizer(), events);
    EXPECT_TRUE (render.allCallsSucceeded());
    return render.output();
}

Signal renderVst3 (double rate, int maximumBlockSize, const BlockPlan& plan, const std::vector<TimedMidi>& events,
                   std::int64_t length)
{
    auto plugin = hosted::loadPrepared (rate, maximumBlockSize);
    EXPECT_NE (plugin, nullptr);
    if (plugin == nullptr)
        return {};

    HostRender render (*plugin, maximumBlockSize);
    render.run (length, plan.sizer(), events);
    return render.output();
}
} // namespace

//==============================================================================
// Host rates with fixed and changing block sizes (0 below: random sizes up to
// 1024): the CLAP plug-in renders notes and MPE per-note expression, sent as
// CLAP MIDI events, to finite, audible stereo, sample for sample the same as
// the VST3 renders the same events in the same blocks.
class ClapRatesAndBlocks : public clapHosted::ClapTest, public ::testing::WithParamInterface<std::tuple<double, int>>
{
};

TEST_P (ClapRatesAndBlocks, RendersMpeExactlyAsTheVst3Does)
{
    const auto [rate, blockSize] = GetParam();
    const int maximumBlockSize = blockSize > 0 ? blockSize : 1024;
    const auto length = samplesIn (1.0, rate);
    const BlockPlan plan (length, blockSize, maximumBlockSize, 4711u + static_cast<std::uint32_t> (rate));
    const auto events = mpePhrase (rate, plan, true);

    const auto clapOutput = renderClap (rate, maximumBlockSize, plan, events, length);
    ASSERT_EQ (clapOutput.size(), length);

    const auto report = inspect (clapOutput);
    EXPECT_EQ (report.nonFinite, 0) << describe (report);
    EXPECT_LT (report.peak, 1.0f) << describe (report);

    const auto firstNote = events.front().time;
    EXPECT_EQ (inspect (clapOutput, 0, firstNote).nonZero, 0) << "sound before the first note";

    // Both channels carry the violin.
    for (const auto* channel : { &clapOutput.left, &clapOutput.right })
    {
        double sumOfSquares = 0.0;
        for (auto i = static_cast<size_t> (firstNote); i < channel->size(); ++i)
            sumOfSquares += static_cast<double> ((*channel)[i]) * (*channel)[i];
        EXPECT_GT (std::sqrt (sumOfSquares / static_cast<double> (length - firstNote)), 1.0e-3);
    }

    const auto vst3Output = renderVst3 (rate, maximumBlockSize, plan, events, length);
    const auto differsAt = clapHosted::firstDifference (clapOutput, vst3Output);
    EXPECT_EQ (differsAt, -1) << "the CLAP and the VST3 renders part at sample " << differsAt;

    // The expression reached the notes: without it the render differs.
    const auto plain = renderClap (rate, maximumBlockSize, plan, mpePhrase (rate, plan, false), length);
    EXPECT_NE (clapHosted::firstDifference (clapOutput, plain), -1) << "per-note bends, pressure and timbre changed nothing";
}

INSTANTIATE_TEST_SUITE_P (Clap, ClapRatesAndBlocks,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0),
                                              ::testing::Values (32, 256, 0)),
                          [] (const ::testing::TestParamInfo<std::tuple<double, int>>& parameterInfo)
                          {
                              const int blockSize = std::get<1> (parameterInfo.param);
                              return std::to_string (static_cast<int> (std::get<0> (parameterInfo.param))) + "Hz_"
                                     + (blockSize > 0 ? std::to_string (blockSize) : std::string ("random"));
                          });
