/*
 * Checks what the processor tells a host before any playback. It reports its name, tail, MIDI and
 * MPE flags, a single unnamed program, no bypass parameter, and one fixed stereo output bus with
 * no inputs. A table of layouts built by layoutOf goes through isBusesLayoutSupported. A fresh
 * processor must start with no engine and an idle live state, and must clear a block it is given
 * before any engine exists. Two instances from createPluginFilter must share neither parameter
 * values nor preset library.
 */
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace tovalin;
using Set = juce::AudioChannelSet;

namespace
{
// Adds the sets in the order given, so an empty list leaves that side with no buses at all, which
// the "no output bus" case depends on.
juce::AudioProcessor::BusesLayout layoutOf (std::initializer_list<Set> inputs, std::initializer_list<Set> outputs)
{
    juce::AudioProcessor::BusesLayout layout;
    for (const auto& set : inputs)
        layout.inputBuses.add (set);
    for (const auto& set : outputs)
        layout.outputBuses.add (set);
    return layout;
}
} // namespace

TEST (ProcessorBasics, AnswersHostsAsAnInstrument)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);

    EXPECT_EQ (processor->getName(), "Quillmere Violin");
    EXPECT_EQ (processor->getTailLengthSeconds(), 4.0);
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_TRUE (processor->supportsMPE());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "");
    EXPECT_EQ (processor->getBypassParameter(), nullptr);

    EXPECT_EQ (processor->getBusCount (true), 0);
    // ASSERT rather than EXPECT, because the following lines call getBus (false, 0) and would
    // dereference a missing bus.
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getBus (false, 0)->getCurrentLayout(), Set::stereo());
    EXPECT_FALSE (processor->canAddBus (false));
    EXPECT_FALSE (processor->canRemoveBus (false));
}

TEST (ProcessorBasics, AcceptsOnlyStereoOutputWithoutAnActiveInput)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);

    struct Case
    {
        juce::AudioProcessor::BusesLayout layout;
        bool supported;
        const char* what;
    };

    // An input that is absent or disabled is accepted, but a disabled output is not. Only a single
    // bus carrying exactly stereo passes on the output side.
    const Case cases[] = {
        { layoutOf ({}, { Set::stereo() }), true, "no input, stereo out" },
        { layoutOf ({ Set::disabled() }, { Set::stereo() }), true, "disabled input, stereo out" },
        { layoutOf ({ Set::stereo() }, { Set::stereo() }), false, "stereo input" },
        { layoutOf ({}, { Set::mono() }), false, "mono out" },
        { layoutOf ({}, { Set::create5point1() }), false, "5.1 out" },
        { layoutOf ({}, { Set::disabled() }), false, "disabled out" },
        { layoutOf ({}, {}), false, "no output bus" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor->isBusesLayoutSupported (c.layout), c.supported) << c.what;
}

TEST (ProcessorBasics, StartsWithNoEngineAndIdleLiveState)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);

    EXPECT_EQ (processor->getEngine(), nullptr);
    EXPECT_FALSE (processor->isPresetModified());
    EXPECT_EQ (processor->getEditorScale(), 0.8f);
    EXPECT_TRUE (processor->isKeyboardShown());
    EXPECT_EQ (processor->getLiveState().activeString.load(), -1);
    EXPECT_EQ (processor->getLiveState().lastNote.load(), -1);
    EXPECT_EQ (processor->getLiveState().bowDirection.load(), -1.0f);
    EXPECT_EQ (processor->getLiveState().wheelValues[0].load(), 0.0f);
    EXPECT_EQ (processor->getLiveState().wheelValues[1].load(), 0.0f);
    EXPECT_EQ (processor->getLiveState().heldNoteBits[0].load(), 0u);
    EXPECT_EQ (processor->getLiveState().heldNoteBits[1].load(), 0u);
    EXPECT_EQ (processor->getLiveState().noteEventCounter.load(), 0);
    EXPECT_EQ (processor->getStandaloneDeviceManager(), nullptr);

    // Without an engine, reset does nothing and a block is silent.
    processor->reset();
    // applyGain (0) zeroes the fresh buffer, then a single 1.0 is planted at sample 3 of channel
    // 0. A magnitude of 0 afterwards therefore shows the block was cleared, not merely left
    // untouched.
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.applyGain (0.0f);
    buffer.setSample (0, 3, 1.0f);
    juce::MidiBuffer midi;
    processor->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST (ProcessorBasics, FactoryFunctionMakesIndependentInstances)
{
    std::unique_ptr<juce::AudioProcessor> a (createPluginFilter());
    std::unique_ptr<juce::AudioProcessor> b (createPluginFilter());
    ASSERT_NE (dynamic_cast<TovalinViolinProcessor*> (a.get()), nullptr);

    auto& pa = dynamic_cast<TovalinViolinProcessor&> (*a);
    auto& pb = dynamic_cast<TovalinViolinProcessor&> (*b);
    // The value is normalised 0..1. Reading it back from the second instance shows the two
    // parameter trees are separate objects.
    pa.getParameterTree().getParameter ("reverb")->setValueNotifyingHost (0.9f);
    EXPECT_NE (pb.getParameterTree().getParameter ("reverb")->getValue(), 0.9f);
    // Compared by address, so each instance owns its own library.
    EXPECT_NE (&pa.getPresetLibrary(), &pb.getPresetLibrary());
}
