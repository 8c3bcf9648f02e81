/*
 * Drives a TovalinViolinProcessor one 64-sample block at a time at 48 kHz and reads back what it
 * publishes: the live state's held-note bits, note counter and wheel values, and the engine's note
 * ring and controllers. Notes pushed with pushKeyboardNote only take effect in the next
 * processBlock. Parameters are set in plain units and converted to the 0..1 range. The tests cover
 * the keyboard queue's capacity, the conversion of keyboard notes to MIDI, one-channel blocks,
 * when controller parameters override MIDI, re-preparation and event timing within a block.
 */
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

using namespace tovalin;

namespace
{
class BlockProcessing : public ::testing::Test
{
protected:
    test::TemporaryDataFolder data;
    // Declared after data, so the folder exists before the processor is built from it.
    std::unique_ptr<TovalinViolinProcessor> processor = test::makeProcessor (data.folder);

    // Every test starts prepared at 48 kHz with 64-sample blocks.
    void SetUp() override { processor->prepareToPlay (48000.0, 64); }

    void process (juce::MidiBuffer& midi, int channels = 2, int samples = 64)
    {
        // The channel count can be lowered to 1 to test a mono block.
        juce::AudioBuffer<float> buffer (channels, samples);
        processor->processBlock (buffer, midi);
    }

    void process()
    {
        juce::MidiBuffer none;
        process (none);
    }

    bool held (int note) const
    {
        // Notes are packed 64 per word. For example, note 92 is bit 28 of word 1.
        return (processor->getLiveState().heldNoteBits[note / 64].load() >> (note % 64)) & 1u;
    }

    const ViolinEngine& engine() const { return *processor->getEngine(); }

    void setPlain (const char* id, float value)
    {
        auto* parameter = processor->getParameterTree().getParameter (id);
        // Converts the plain value (decibels, -1..1 and so on) to the parameter's normalised value
        // before setting it.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }
};
} // namespace

TEST_F (BlockProcessing, KeyboardQueueHoldsSixtyThreeNotes)
{
    // The pushes are notes 30 to 93. The last one, 93, is the push that finds the queue full.
    for (int i = 0; i < 64; ++i)
        processor->pushKeyboardNote (30 + i, 0.5f);

    process();
    // All 63 queued notes were handled within the single block that follows.
    EXPECT_EQ (processor->getLiveState().noteEventCounter.load(), 63);
    EXPECT_TRUE (held (30 + 62));
    EXPECT_FALSE (held (30 + 63)); // the 64th found the queue full

    // Drained: pushing works again.
    processor->pushKeyboardNote (100, 0.5f);
    process();
    EXPECT_TRUE (held (100));
}

TEST_F (BlockProcessing, KeyboardNotesBecomeChannelOneMessages)
{
    struct Case
    {
        int note;
        float velocity;
        int expectedNote;
        float expectedVelocity; // the held note's velocity (linear curve), or -1 for no held note
    };

    const Case cases[] = {
        { 60, 1.0f, 60, 1.0f },
        { 62, 0.5f, 62, 64.0f / 127.0f }, // 63.5 rounds to the even 64
        { 200, 1.0f, 72, 1.0f },          // only the low seven bits reach the message
        { 64, 0.001f, 64, -1.0f },        // velocity 0: a note off
    };

    for (const auto& c : cases)
    {
        processor->pushKeyboardNote (c.note, c.velocity);
        process();

        const auto& e = engine();
        // Looked up on channel 1, the channel keyboard notes arrive on.
        const int index = e.view().notes.ring.find (c.expectedNote, 1);
        if (c.expectedVelocity < 0.0f)
        {
            EXPECT_EQ (index, -1) << c.note;
        }
        else
        {
            ASSERT_GE (index, 0) << c.note;
            EXPECT_FLOAT_EQ (e.view().notes.ring.notes[index].velocity, c.expectedVelocity) << c.note;
            EXPECT_EQ (e.view().notes.ring.notes[index].channel, 1);
        }

        // Sent with the raw note number, so note 200 also lands on 72 and releases it.
        processor->pushKeyboardNote (c.note, 0.0f); // note off
        process();
        EXPECT_FALSE (held (c.expectedNote)) << c.note;
    }
}

TEST_F (BlockProcessing, BlockWithOneChannelIsSilentAndLeavesNotesQueued)
{
    processor->pushKeyboardNote (67, 0.8f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, 0.8f), 0);
    process (midi, 1);
    // Nothing was handled in the mono block: neither the keyboard queue nor the host's events.
    EXPECT_EQ (processor->getLiveState().noteEventCounter.load(), 0);
    EXPECT_FALSE (held (67));

    // The first stereo block drains the keyboard notes that waited in the queue.
    process();
    EXPECT_TRUE (held (67));
    EXPECT_FALSE (held (69)); // the host's event of the mono block was never handled
}

TEST_F (BlockProcessing, ControllerParametersApplyOnlyWhenTheyMove)
{
    setPlain ("mod_wheel", 0.5f);
    process();
    EXPECT_EQ (engine().view().controllers.modWheel, 0.5f);
    EXPECT_EQ (processor->getLiveState().wheelValues[0].load(), 0.5f);

    // A MIDI controller 1 overrides the engine value until the parameter moves.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 127), 0);
    process (midi);
    EXPECT_EQ (engine().view().controllers.modWheel, 1.0f);
    process();
    EXPECT_EQ (engine().view().controllers.modWheel, 1.0f);

    // Stored raw, bypassing the host notification. A change of 1e-7 does not count as a move, so
    // the MIDI value of 1.0 stays in force.
    processor->getParameterTree().getRawParameterValue ("mod_wheel")->store (0.5f + 1.0e-7f);
    process();
    EXPECT_EQ (engine().view().controllers.modWheel, 1.0f);

    // A change of 1e-5 does count as a move, so the parameter takes over again.
    processor->getParameterTree().getRawParameterValue ("mod_wheel")->store (0.5f + 1.0e-5f);
    process();
    EXPECT_EQ (engine().view().controllers.modWheel, 0.5f + 1.0e-5f);

    setPlain ("pitch_bend", -0.25f);
    process();
    EXPECT_EQ (engine().view().controllers.pitchBend, -0.25f);
    EXPECT_EQ (processor->getLiveState().wheelValues[1].load(), -0.25f);
}

TEST_F (BlockProcessing, EveryPrepareAppliesTheWheelsToItsNewEngine)
{
    setPlain ("mod_wheel", 0.0f);
    setPlain ("pitch_bend", 0.0f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, 100), 0);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16000), 0);
    process (midi);
    // Controller value 100 gives about 100/127 = 0.79.
    EXPECT_GT (processor->getLiveState().wheelValues[0].load(), 0.7f);

    // Re-preparing builds a new engine, which takes the wheel parameters (0) rather than the MIDI
    // values received before.
    processor->prepareToPlay (44100.0, 64);
    EXPECT_EQ (engine().view().controllers.modWheel, 0.0f);
    EXPECT_EQ (engine().view().controllers.pitchBend, 0.0f);
    EXPECT_EQ (processor->getLiveState().wheelValues[0].load(), 0.0f);
    EXPECT_EQ (processor->getLiveState().wheelValues[1].load(), 0.0f);
}

TEST_F (BlockProcessing, EventsTakeEffectAtTheirSamplePosition)
{
    // The engine clock runs at the internal rate (twice the host rate here)
    // and accumulates the single-precision period.
    const double internalSample = static_cast<double> (1.0f / static_cast<float> (engine().view().internalRate));

    juce::MidiBuffer midi;
    // Four events in one 64-sample block. Host position 10 is 20 internal samples, and a position
    // past the block is placed at its end, 64 host samples or 128 internal ones.
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), -5);  // before the block: at its start
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, 0.8f), 10);
    midi.addEvent (juce::MidiMessage::noteOn (1, 76, 0.8f), 10);  // same position: no audio between them
    midi.addEvent (juce::MidiMessage::noteOn (1, 79, 0.8f), 74);  // past the block: after all of it
    process (midi);

    const auto onTimeOf = [this] (int note) { return engine().view().notes.ring.notes[engine().view().notes.ring.find (note, 1)].onTime; };
    EXPECT_NEAR (onTimeOf (60), 0.0, 1.0e-12);
    EXPECT_NEAR (onTimeOf (72), 20 * internalSample, 1.0e-15);
    // Exactly equal, since no audio was rendered between two events at the same position.
    EXPECT_EQ (onTimeOf (76), onTimeOf (72));
    EXPECT_NEAR (onTimeOf (79), 128 * internalSample, 1.0e-15);
}
