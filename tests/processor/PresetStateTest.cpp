/*
 * Exercises the violin processor's preset and saved-state handling through its public interface
 * and the test access helpers: applying and stepping presets, tracking the first edit after a
 * preset or a load, and saving and loading state blobs. Each test builds a processor over a
 * temporary data folder and drives it with the small helpers in the anonymous namespace. It then
 * checks parameter values, the preset key, the modified mark and the count of preset-changed
 * callbacks. Callbacks the processor defers are seen only by running the JUCE message loop, for a
 * fixed 50 ms or until a condition holds, so a counter has to be installed before the action it
 * counts. State blobs are built, framed by hand or edited as XML to give the loader malformed,
 * oversized or foreign input; each such load must either leave the processor as it was or keep
 * only what it recognises.
 */
#include "processor/BoundedInput.h"
#include "support/CpuTime.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace tovalin;

namespace
{
// Runs the JUCE message loop for up to 50 ms so that updates posted to the message thread are
// delivered. Tests call it before installing a counter, so that an announcement left over from
// setup is not counted, and after an action, to show that nothing more is pending.
void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}


// Looks a parameter up by its ID in the processor's tree; the streamed ID names the missing
// parameter in the failure message.
juce::RangedAudioParameter& parameter (TovalinViolinProcessor& processor, const char* id)
{
    auto* p = processor.getParameterTree().getParameter (id);
    EXPECT_NE (p, nullptr) << id;
    return *p;
}

// Reads the plain value the tree holds for an ID, e.g. 116 for glide, unlike getValue, which gives
// the 0..1 form.
float plainValue (TovalinViolinProcessor& processor, const char* id)
{
    return processor.getParameterTree().getRawParameterValue (id)->load();
}

// Maps a plain value to 0..1 with the parameter's own range and sets it through
// setValueNotifyingHost, the same path a host or user edit takes, so change tracking sees it as an
// edit.
void setPlain (TovalinViolinProcessor& processor, const char* id, float value)
{
    auto& p = parameter (processor, id);
    p.setValueNotifyingHost (p.convertTo0to1 (value));
}

// Lists parameters in getParameters order; the round-trip test indexes two processors with one
// counter, so it relies on that order being the same for both.
std::vector<juce::RangedAudioParameter*> allParameters (TovalinViolinProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> list;
    for (auto* p : processor.getParameters())
        list.push_back (dynamic_cast<juce::RangedAudioParameter*> (p));
    return list;
}

// The two wheel parameters are left out of the checks that presets reset everything: presets never
// set them, and moving them never counts as an edit.
bool isWheel (const juce::RangedAudioParameter* p)
{
    return p->paramID == "mod_wheel" || p->paramID == "pitch_bend";
}

// Counts preset-changed callbacks and notes whether each came on the message thread.
struct CallbackCounter
{
    // Callbacks seen since construction, or since a test last set it back to zero.
    int calls = 0;
    // Callbacks that ran off the message thread; tests expect it to stay zero.
    int offMessageThread = 0;

    // Installing this callback replaces any the processor held. The lambda captures this, so the
    // counts change in place and tests read them directly.
    explicit CallbackCounter (TovalinViolinProcessor& processor)
    {
        processor.setPresetChangedCallback ([this]
        {
            ++calls;
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++offMessageThread;
        });
    }
};

// Serialises the whole state into a fresh block; saving twice must give identical bytes, so blocks
// are compared with ==.
juce::MemoryBlock stateOf (TovalinViolinProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// getXmlFromBinary returns null for data it cannot read, which callers assert against before use.
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
}

// Wraps XML in the binary framing copyXmlToBinary writes, so XML edited in a test loads as a
// state.
juce::MemoryBlock blobOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// setStateInformation takes an int size, hence the cast of the block's size.
void restore (TovalinViolinProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// Finds a parameter's child element by its id attribute, or null if there is none.
juce::XmlElement* paramElement (juce::XmlElement& root, const char* id)
{
    return root.getChildByAttribute ("id", id);
}

// Everything a state could change, for "nothing changed" checks.
struct Snapshot
{
    // Normalised values in getParameters order, compared exactly so any change, however small,
    // fails a check.
    std::vector<float> values;
    std::string key;
    float uiScale;
    bool showKeys;
    bool dirty;

    // Captures everything at construction; a later Snapshot is compared with this one to show that
    // a load changed nothing.
    explicit Snapshot (TovalinViolinProcessor& processor)
        : key (processor.getCurrentPresetKey()),
          uiScale (processor.getEditorScale()),
          showKeys (processor.isKeyboardShown()),
          dirty (processor.isPresetModified())
    {
        for (auto* p : allParameters (processor))
            values.push_back (p->getValue());
    }

    // Exact equality, floats included, since a rejected load must leave every value as it was.
    bool operator== (const Snapshot& other) const
    {
        return values == other.values && key == other.key && uiScale == other.uiScale
               && showKeys == other.showKeys && dirty == other.dirty;
    }
};
} // namespace

// brightLivePlayer lists the default preset's values that differ from parameter defaults; every
// other parameter must sit at its own default after construction.
TEST (PresetApplication, ConstructionAppliesTheDefaultPresetAndConcertResetsEverything)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);

    EXPECT_EQ (processor->getCurrentPresetKey(), "factory/Bright Live Player");
    EXPECT_FALSE (processor->isPresetModified());

    const std::map<juce::String, float> brightLivePlayer {
        { "bowing", 0.84f }, { "grit", 0.4f }, { "glide", 116.0f }, { "tone_test", 0.0f }, { "wood_tone", 2.0f }
    };

    // The expected value is the map entry if there is one, else the normalised default converted
    // to its plain value.
    for (auto* p : allParameters (*processor))
    {
        const auto found = brightLivePlayer.find (p->paramID);
        const float expected = found != brightLivePlayer.end() ? found->second
                                                               : p->convertFrom0to1 (p->getDefaultValue());
        EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), expected, 1.0e-6f) << p->paramID;
    }

    // Move everything, the wheels included, away from its default.
    for (auto* p : allParameters (*processor))
        p->setValueNotifyingHost (p->getDefaultValue() < 0.5f ? 0.9f : 0.1f);

    // Delivers the deferred announcement of the edits above before the counter starts, so only the
    // preset's own callback is counted.
    pumpMessages();
    CallbackCounter counter (*processor);

    const auto* concert = processor->getPresetLibrary().findPreset ("factory/Concert");
    ASSERT_NE (concert, nullptr);
    // applyPreset announces synchronously: the count is already 1 before the loop runs.
    processor->applyPreset (*concert);

    EXPECT_EQ (counter.calls, 1); // at once, from the call itself
    EXPECT_EQ (processor->getCurrentPresetKey(), "factory/Concert");
    EXPECT_FALSE (processor->isPresetModified());

    // Each wheel keeps its moved value (default 0.5 → still 0.1), while every other parameter is
    // exactly at its normalised default again.
    for (auto* p : allParameters (*processor))
    {
        if (isWheel (p))
            EXPECT_NEAR (p->getValue(), p->getDefaultValue() < 0.5f ? 0.9f : 0.1f, 1.0e-6f) << p->paramID;
        else
            EXPECT_EQ (p->getValue(), p->getDefaultValue()) << p->paramID;
    }

    // Running the loop afterwards must add nothing, so the earlier edits leave no announcement
    // behind either.
    pumpMessages();
    EXPECT_EQ (counter.calls, 1) << "applying a preset must not leave an update pending";
}

TEST (PresetApplication, ValuesAreClampedAndSnappedToTheirParameter)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);

    struct Case
    {
        const char* id;
        float value;
        float applied;
    };

    // Each case sets one ID in an otherwise empty preset. Out-of-range values clamp to the nearest
    // end (reverb 50 → 1, a4 1000 → 466), stepped ones round to the nearest step (glide 116.4 →
    // 116, 116.6 → 117; string 2.6 → 3), infinities clamp like finite values, and NaN takes the
    // default.
    const Case cases[] = {
        { "reverb", 50.0f, 1.0f },
        { "reverb", -2.0f, 0.0f },
        { "bend_range", -3.0f, 0.0f },
        { "glide", 116.4f, 116.0f },
        { "glide", 116.6f, 117.0f },
        { "a4", 1000.0f, 466.0f },
        { "articulation", 7.0f, 2.0f },
        { "string", 2.6f, 3.0f },
        { "reverb", std::numeric_limits<float>::infinity(), 1.0f },
        { "volume", -std::numeric_limits<float>::infinity(), -24.0f },
        { "reverb", std::numeric_limits<float>::quiet_NaN(), 0.2f }, // no usable value: the default
    };

    for (const auto& c : cases)
    {
        // A fresh preset each time, holding only the ID under test; only that ID's value is
        // checked.
        Preset preset;
        preset.name = "Case";
        preset.params[c.id] = c.value;
        processor->applyPreset (preset);
        EXPECT_FLOAT_EQ (plainValue (*processor, c.id), c.applied) << c.id << " " << c.value;
    }

    // The wheels are never set by presets; unknown identifiers are ignored.
    setPlain (*processor, "mod_wheel", 0.3f);
    setPlain (*processor, "pitch_bend", -0.4f);
    // The preset names both wheels and an ID the processor lacks; applying it must leave the
    // wheels at 0.3 and -0.4 and pass over the unknown ID.
    Preset wheels;
    wheels.name = "Wheels";
    wheels.params = { { "mod_wheel", 0.9f }, { "pitch_bend", 0.5f }, { "no_such_parameter", 1.0f } };
    processor->applyPreset (wheels);
    EXPECT_NEAR (plainValue (*processor, "mod_wheel"), 0.3f, 1.0e-6f);
    EXPECT_NEAR (plainValue (*processor, "pitch_bend"), -0.4f, 1.0e-6f);
    // For a preset built this way, the expected key is factory/ followed by its name.
    EXPECT_EQ (processor->getCurrentPresetKey(), "factory/Wheels");
}

TEST (PresetApplication, StepsWrapThroughFactoryThenUserPresets)
{
    struct Case
    {
        const char* from;
        int delta;
        const char* to;
    };

    {
        // First with factory presets only: the presets folder is never created here.
        test::TemporaryDataFolder data;
        auto processor = test::makeProcessor (data.folder);

        // Natural Bow is first in the list and Concert Hall last, so steps wrap between them. An
        // empty or unknown key steps to the first preset on +1 and the last on -1. The lower-case
        // key lands on Concert Hall on -1, which is the unknown-key result, so key lookup is
        // case-sensitive.
        const Case cases[] = {
            { "factory/Bright Live Player", 1, "factory/Mellow Wood" },
            { "factory/Bright Live Player", -1, "factory/Bright and Clean" },
            { "factory/Concert Hall", 1, "factory/Natural Bow" },
            { "factory/Natural Bow", -1, "factory/Concert Hall" },
            { "", 1, "factory/Natural Bow" },
            { "", -1, "factory/Concert Hall" },
            { "user/Gone", 1, "factory/Natural Bow" },
            { "factory/concert hall", -1, "factory/Concert Hall" },
        };

        for (const auto& c : cases)
        {
            test::ProcessorAccess::setPresetKey (*processor, c.from);
            processor->stepPreset (c.delta);
            EXPECT_EQ (processor->getCurrentPresetKey(), c.to) << c.from << " " << c.delta;
        }

        // With nothing to step through, nothing happens.
        test::ProcessorAccess::clearPresets (*processor);
        // With both lists emptied, stepping either way must neither call back, change the key nor
        // undo the reverb edit.
        CallbackCounter counter (*processor);
        test::ProcessorAccess::setPresetKey (*processor, "factory/Concert");
        setPlain (*processor, "reverb", 0.66f);
        pumpMessages();
        // Zeroed after pumping, because the reverb edit is announced from the message loop.
        counter.calls = 0;
        processor->stepPreset (1);
        processor->stepPreset (-1);
        EXPECT_EQ (counter.calls, 0);
        EXPECT_EQ (processor->getCurrentPresetKey(), "factory/Concert");
        EXPECT_NEAR (plainValue (*processor, "reverb"), 0.66f, 1.0e-6f);
    }

    test::TemporaryDataFolder data;
    ASSERT_TRUE (data.presets().createDirectory());
    // Writes a minimal preset file holding only a name and a category.
    const auto write = [&data] (const char* file, const char* name)
    {
        data.presets().getChildFile (file).replaceWithText (
            juce::String (R"({ "name": ")") + name + R"(", "category": "Classic" })");
    };
    // The files give the order Zed, Twin, Alpha, Twin with a duplicate name. The cases below show
    // that the user list is not in file order: it starts with Alpha and ends with Zed.
    write ("1.violinpreset", "Zed");
    write ("2.violinpreset", "Twin");
    write ("3.violinpreset", "Alpha");
    write ("4.violinpreset", "Twin");

    auto processor = test::makeProcessor (data.folder);
    ASSERT_EQ (processor->getPresetLibrary().user.size(), 4u);

    // User presets follow the factory ones. Concert Hall +1 gives the first user preset and
    // Natural Bow -1 wraps to the last; Zed +1 wraps back to Natural Bow. A key shared by both
    // Twins resolves to the second one, so +1 gives Zed and -1 gives the first Twin.
    const Case cases[] = {
        { "factory/Concert Hall", 1, "user/Alpha" },
        { "factory/Natural Bow", -1, "user/Zed" },
        { "user/Zed", 1, "factory/Natural Bow" },
        { "user/Twin", 1, "user/Zed" },  // counts from the second Twin
        { "user/Twin", -1, "user/Twin" }, // the first Twin, not Alpha
        { "", -1, "user/Zed" },
    };

    for (const auto& c : cases)
    {
        test::ProcessorAccess::setPresetKey (*processor, c.from);
        processor->stepPreset (c.delta);
        EXPECT_EQ (processor->getCurrentPresetKey(), c.to) << c.from << " " << c.delta;
    }
}

TEST (ChangeTracking, FirstEditMarksThePresetModifiedAndCallsBackOnce)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);
    // Delivers anything left from construction before counting starts.
    pumpMessages();
    CallbackCounter counter (*processor);

    // Setting the value a parameter already holds is no edit.
    setPlain (*processor, "bowing", 0.84f);
    pumpMessages();
    EXPECT_FALSE (processor->isPresetModified());

    // The first real edit sets the mark at once but leaves the announcement to the message loop.
    setPlain (*processor, "reverb", 0.7f);
    EXPECT_TRUE (processor->isPresetModified());
    EXPECT_EQ (counter.calls, 0) << "the callback comes later, from the message loop";
    // Waits on the condition rather than a fixed time, then checks that exactly one callback came.
    test::pumpMessagesUntil ([&] { return counter.calls > 0; });
    EXPECT_EQ (counter.calls, 1);

    setPlain (*processor, "reverb", 0.5f);
    setPlain (*processor, "string", 2.0f);
    pumpMessages();
    EXPECT_EQ (counter.calls, 1) << "further edits of a modified preset announce nothing";

    // Several edits before the loop runs give one callback.
    processor->stepPreset (1);
    // stepPreset applies a preset, announcing it synchronously and clearing the mark, so the next
    // edit counts as a first edit again.
    EXPECT_EQ (counter.calls, 2);
    setPlain (*processor, "reverb", 0.1f);
    setPlain (*processor, "room", 0.1f);
    // Two edits before the loop runs; the extra pump after the wait shows that no second
    // announcement was queued.
    test::pumpMessagesUntil ([&] { return counter.calls > 2; });
    pumpMessages();
    EXPECT_EQ (counter.calls, 3);
    EXPECT_TRUE (processor->isPresetModified());
}

// Automation comes on the audio thread; its first edit after a preset or a
// loaded state is announced on the message thread, once.
TEST (ChangeTracking, AnEditOnAnotherThreadIsAnnouncedOnTheMessageThread)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);
    // Captured before any edit, so loading it later returns to an unmodified preset.
    const auto clean = stateOf (*processor);
    CallbackCounter counter (*processor);

    // Runs the edit on a new thread and joins it, so the edit and its mark are complete before the
    // checks that follow.
    const auto editElsewhere = [&processor] (const char* id, float value)
    {
        std::thread audio ([&] { setPlain (*processor, id, value); });
        audio.join();
    };

    editElsewhere ("reverb", 0.7f);
    EXPECT_TRUE (processor->isPresetModified());
    EXPECT_EQ (counter.calls, 0);
    test::pumpMessagesUntil ([&] { return counter.calls > 0; });
    EXPECT_EQ (counter.calls, 1);

    editElsewhere ("room", 0.2f);
    pumpMessages();
    EXPECT_EQ (counter.calls, 1) << "further edits of a modified preset announce nothing";

    // This load runs on the message thread, announces synchronously and clears the mark, so the
    // two edits below together give one deferred callback.
    restore (*processor, clean);
    EXPECT_EQ (counter.calls, 2);
    EXPECT_FALSE (processor->isPresetModified());
    editElsewhere ("reverb", 0.3f);
    editElsewhere ("grit", 0.3f);
    test::pumpMessagesUntil ([&] { return counter.calls > 2; });
    pumpMessages();
    EXPECT_EQ (counter.calls, 3);
    EXPECT_TRUE (processor->isPresetModified());
    EXPECT_EQ (counter.offMessageThread, 0);

    // Once the editor has gone, nothing is called.
    processor->setPresetChangedCallback ({});
    // With an empty callback, neither the preset nor the later edit's deferred announcement may
    // reach the counter.
    processor->applyPreset (*processor->getPresetLibrary().findPreset ("factory/Concert"));
    editElsewhere ("reverb", 0.9f);
    pumpMessages();
    EXPECT_EQ (counter.calls, 3);
}

TEST (ChangeTracking, WheelsNeverMarkThePresetModified)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);
    pumpMessages();
    CallbackCounter counter (*processor);

    // Moves both wheels through three values, pitch bend to negative ones, ending at zero.
    for (float v : { 0.2f, 0.9f, 0.0f })
    {
        setPlain (*processor, "mod_wheel", v);
        setPlain (*processor, "pitch_bend", -v);
    }

    pumpMessages();
    EXPECT_FALSE (processor->isPresetModified());
    EXPECT_EQ (counter.calls, 0);
}

TEST (SavedState, RoundTripRestoresEveryValueAndTheFourProperties)
{
    test::TemporaryDataFolder data;
    auto source = test::makeProcessor (data.folder);

    const auto parameters = allParameters (*source);
    // The processor has 31 parameters; the later checks rely on that count.
    ASSERT_EQ (parameters.size(), 31u);

    // Gives each parameter a distinct normalised value from 0.05 (i = 0) to 0.95 (i = 30: 0.05 +
    // 0.9); stepped parameters snap to a step, and the comparison below uses plain values read
    // from both sides.
    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost (0.05f + 0.03f * static_cast<float> (i));

    source->setEditorScale (1.37f);
    source->setKeyboardShown (false);
    // A key with XML markup characters, quotes, a tab and UTF-8 accented letters has to be escaped
    // on save and read back unchanged.
    test::ProcessorAccess::setPresetKey (*source, "user/Strings & <Things> \"quoted\" 'single'\tor \xc3\xa9t\xc3\xa9");
    // The edits above set the mark, and setting the key leaves it in place.
    ASSERT_TRUE (source->isPresetModified());

    const auto first = stateOf (*source);
    EXPECT_EQ (stateOf (*source), first) << "saving twice gives the same bytes";

    auto target = test::makeProcessor (data.folder);
    pumpMessages();
    CallbackCounter counter (*target);
    // A load announces once, synchronously.
    restore (*target, first);
    EXPECT_EQ (counter.calls, 1);

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto* id = parameters[i]->paramID.toRawUTF8();
        const auto& range = parameters[i]->getNormalisableRange();
        // Tolerance scales with each parameter's range span, so wide and narrow ranges are held to
        // the same relative accuracy.
        EXPECT_NEAR (plainValue (*target, id), plainValue (*source, id), 1.0e-5f * (range.end - range.start)) << id;
    }

    EXPECT_EQ (target->getEditorScale(), 1.37f);
    EXPECT_FALSE (target->isKeyboardShown());
    EXPECT_EQ (target->getCurrentPresetKey(), "user/Strings & <Things> \"quoted\" 'single'\tor \xc3\xa9t\xc3\xa9");
    EXPECT_TRUE (target->isPresetModified());
    // The loaded state saves back to the very bytes it came from.
    EXPECT_EQ (stateOf (*target), first);

    // The restored mark holds: edits announce nothing until a preset is applied.
    pumpMessages();
    // The mark came back with the load, so this edit is no first edit and announces nothing.
    setPlain (*target, "reverb", 0.05f);
    pumpMessages();
    EXPECT_EQ (counter.calls, 1);
}

TEST (SavedState, DataThatIsNoStateOfThisInstrumentChangesNothing)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);
    // A reverb edit and a scale change, so that a wrong load would show as values going back.
    setPlain (*processor, "reverb", 0.61f);
    processor->setEditorScale (1.2f);
    const auto valid = stateOf (*processor);

    auto foreign = xmlOf (valid);
    ASSERT_NE (foreign, nullptr);
    // The same valid state under another root tag.
    foreign->setTagName ("OtherInstrument");

    // 200,000 nested elements inside the instrument's root tag.
    juce::MemoryOutputStream deep;
    deep << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QuillmereViolin>";
    for (int i = 0; i < 200000; ++i)
        deep << "<a>";
    for (int i = 0; i < 200000; ++i)
        deep << "</a>";
    deep << "</QuillmereViolin>";

    // The text's bytes as they are, valid UTF-8 or not.
    const auto framed = [] (const std::string& xml)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        // Framing as used here: a 32-bit marker, the text's byte count, the bytes as given and a
        // terminating zero, with no UTF-8 check on the way.
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (xml.size()));
        out.write (xml.data(), xml.size());
        out.writeByte (0);
        return block;
    };

    const auto bytes = [] (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        // Appends one byte from each listed int, so the bytes come out exactly as listed.
        for (int v : values)
            block.append (&v, 1);
        return block;
    };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };

    // Each blob is empty, foreign, truncated, wrongly framed, or built to make the parser nest,
    // scan or allocate too much. The stored-length case zeroes the second 32-bit word of a valid
    // blob, the word framed writes the byte count into.
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes: magic and length", bytes ({ 0x56, 0x43, 0x32, 0x21, 0x10, 0, 0, 0 }) },
        { "foreign bytes", juce::MemoryBlock ("not a state, just some text", 27) },
        { "stored length zero", [&valid] { auto b = valid; static_cast<juce::uint32*> (b.getData())[1] = 0; return b; }() },
        { "truncated", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "another instrument's tag", blobOf (*foreign) },
        { "nested far too deep", framed (deep.toString().toStdString()) },
        // A lead byte makes the parser step over the bytes it announces, past
        // the end of the text when it is the last byte.
        { "a lead byte at the end", framed ("<QuillmereViolin uiScale=\"1.5\">\xf1") },
        { "a lead byte in the middle", framed ("<QuillmereViolin uiScale=\"1.5\">\xf1" "abc</QuillmereViolin>") },
        // Each would keep the parser busy for a long time.
        { "a long value full of references",
          framed ("<QuillmereViolin uiScale=\"1.5\" preset=\""
                  + juce::String::repeatedString ("&lt;" + juce::String::repeatedString ("x", 1000), 1000).toStdString() + "\"/>") },
        { "more attributes than the bound", [&framed]
          {
              // 70,000 empty attributes a0, a1, … on the root element.
              juce::MemoryOutputStream text;
              text << "<QuillmereViolin uiScale=\"1.5\"";
              for (int i = 0; i < 70000; ++i)
                  text << " a" << i << "=\"\"";
              text << "/>";
              return framed (text.toString().toStdString());
          }() },
    };

    // The edits above are announced first: waited for, since a busy machine
    // may deliver the announcement later than any fixed time.
    CallbackCounter counter (*processor);
    test::pumpMessagesUntil ([&] { return counter.calls > 0; });
    // Zeroed after the announcement arrives, so any callback from a rejected load shows in the
    // final check.
    counter.calls = 0;
    const Snapshot before (*processor);

    for (const auto& c : cases)
    {
        // Each rejected load must leave values, key, scale, keyboard flag and mark exactly as
        // captured.
        restore (*processor, c.block);
        EXPECT_TRUE (Snapshot (*processor) == before) << c.what;
    }

    // A null pointer with size zero is rejected like the other cases.
    processor->setStateInformation (nullptr, 0);
    pumpMessages();
    EXPECT_TRUE (Snapshot (*processor) == before);
    EXPECT_EQ (counter.calls, 0);
}

TEST (SavedState, MissingChildrenAndUnusableValues)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);
    // These two values are saved, so their removal below shows whether a missing child resets a
    // parameter or keeps its value.
    setPlain (*processor, "reverb", 0.63f);
    setPlain (*processor, "players", 5.0f);
    auto xml = xmlOf (stateOf (*processor));
    ASSERT_NE (xml, nullptr);

    // Without a child, a reset parameter takes its default and any other keeps its value.
    for (const char* id : { "bowing", "players", "reverb" })
        xml->removeChildElement (paramElement (*xml, id), true);

    // Values that are no finite number are dropped: the parameter takes its default.
    paramElement (*xml, "glide")->setAttribute ("value", "inf");
    paramElement (*xml, "vibrato")->setAttribute ("value", "nan");
    paramElement (*xml, "volume")->setAttribute ("value", "-inf");
    // A finite value out of range takes the nearest end of the range, also
    // one too large for a float.
    paramElement (*xml, "room")->setAttribute ("value", "7");
    paramElement (*xml, "tone")->setAttribute ("value", "1e300");
    paramElement (*xml, "grit")->setAttribute ("value", "1e39");
    paramElement (*xml, "eq_low")->setAttribute ("value", "-1e39");
    paramElement (*xml, "wood_tone")->setAttribute ("value", "3.5e38");
    // Text that is no plain number counts as absent too, also where it starts with one.
    paramElement (*xml, "a4")->setAttribute ("value", "abc");
    paramElement (*xml, "bend_range")->setAttribute ("value", "7 semitones");
    paramElement (*xml, "vib_rate")->setAttribute ("value", "0x5");
    paramElement (*xml, "attack")->setAttribute ("value", "");
    paramElement (*xml, "mpe_bend_range")->setAttribute ("value", " 24.0 ");
    xml->setAttribute ("uiScale", "nan");

    // Set after saving, so a kept value (0.77) can be told apart from the saved one (0.63).
    setPlain (*processor, "reverb", 0.77f);
    restore (*processor, blobOf (*xml));

    // Expected plain values. Bowing and players lose their children and fall to 0 and 1, while
    // reverb keeps 0.77. Non-finite text gives defaults (glide 60, vibrato 0.35, volume 0),
    // out-of-range numbers clamp (room 7 → 1, eq_low -1e39 → -12), and unparsable text gives
    // defaults (a4 440, vib_rate 5.8).
    const std::pair<const char*, float> expected[] = {
        { "bowing", 0.0f }, { "players", 1.0f }, { "reverb", 0.77f }, { "glide", 60.0f },
        { "vibrato", 0.35f }, { "volume", 0.0f }, { "room", 1.0f },   { "tone", 1.0f },
        { "grit", 1.0f },     { "eq_low", -12.0f }, { "wood_tone", 2.0f }, { "a4", 440.0f },
        { "bend_range", 2.0f }, { "vib_rate", 5.8f }, { "attack", 1.0f },  { "mpe_bend_range", 24.0f },
    };

    for (const auto& [id, value] : expected)
        EXPECT_NEAR (plainValue (*processor, id), value, 1.0e-6f) << id;

    // Every normalised value must be finite after the load.
    for (auto* p : allParameters (*processor))
        EXPECT_TRUE (std::isfinite (p->getValue())) << p->paramID;

    // A non-finite uiScale falls back to 0.8, the same value an absent one gives.
    EXPECT_EQ (processor->getEditorScale(), 0.8f);
}

// Hosts keep whatever a state held and hand it back at every load: what the
// instrument does not know must not outlive the load, or every later save
// carries it (and 40,000 root attributes made each save take 80 s).
TEST (SavedState, OnlyWhatTheInstrumentKnowsOutlivesALoad)
{
    test::TemporaryDataFolder data;
    auto source = test::makeProcessor (data.folder);
    setPlain (*source, "reverb", 0.42f);
    setPlain (*source, "glide", 250.0f);
    setPlain (*source, "vibrato", 0.9f);
    source->setEditorScale (1.5f);
    test::ProcessorAccess::setPresetKey (*source, "factory/Concert Hall");
    const auto clean = stateOf (*source);

    // Single-line text, so that the replace patterns below match the exact form the serialiser
    // writes.
    auto text = xmlOf (clean)->toString (juce::XmlElement::TextFormat().singleLine());
    juce::MemoryOutputStream unknown;
    // Builds 40,000 attributes unknown0 to unknown39999 to put on the root.
    for (int i = 0; i < 40000; ++i)
        unknown << " unknown" << i << "=\"" << i << "\"";

    // Adds the unknown attributes, an extra attribute on glide, a PARAM with an unknown ID, an
    // element of another tag naming reverb, loose text, a PARAM nested inside another element, and
    // a second vibrato child after the first.
    text = text.replace ("<QuillmereViolin ", "<QuillmereViolin" + unknown.toString() + " ")
               .replace ("<PARAM id=\"glide\" value=\"250.0\"/>",
                         "<PARAM id=\"glide\" extra=\"1\" value=\"250.0\"/><PARAM id=\"no_such\" value=\"1\"/>"
                         "<Other id=\"reverb\" value=\"0.9\"/>plain text")
               .replace ("</QuillmereViolin>", "<Trailer><PARAM id=\"room\" value=\"0.9\"/></Trailer>"
                                               "<PARAM id=\"vibrato\" value=\"0.1\"/></QuillmereViolin>");
    // Shows that the replacements took effect: no_such arrives only with the glide replacement.
    ASSERT_TRUE (text.contains ("unknown39999") && text.contains ("no_such"));

    // Framed by hand with the UTF-8 byte count, since the injected text is large.
    juce::MemoryBlock hostile;
    {
        juce::MemoryOutputStream out (hostile, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
        out << text;
        out.writeByte (0);
    }

    auto target = test::makeProcessor (data.folder);
    restore (*target, hostile);

    // Everything known came back; of two children for "vibrato" the later counts.
    for (auto* p : allParameters (*source))
    {
        const auto* id = p->paramID.toRawUTF8();
        const float expected = p->paramID == "vibrato" ? 0.1f : plainValue (*source, id);
        EXPECT_NEAR (plainValue (*target, id), expected, 1.0e-5f) << id;
    }

    EXPECT_EQ (target->getEditorScale(), 1.5f);
    EXPECT_EQ (target->getCurrentPresetKey(), "factory/Concert Hall");

    // Processor time, so that a busy machine does not decide (support/CpuTime.h): about 1 ms.
    juce::MemoryBlock saved;
    // Takes the least processor time over three saves; a save that still carried the 40,000
    // attributes would exceed the 50 ms bound.
    EXPECT_LT (test::leastCpuTimeOf (3, [&] { saved = stateOf (*target); }), test::CpuTime::ms (50.0));

    const auto xml = xmlOf (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QuillmereViolin");

    juce::StringArray rootAttributes;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        rootAttributes.add (xml->getAttributeName (i));
    // Exactly these four root attributes, in this order; nothing unknown is kept.
    EXPECT_EQ (rootAttributes, juce::StringArray ({ "uiScale", "showKeys", "preset", "presetDirty" }));

    juce::StringArray ids;
    // Every child is a PARAM with only an id and a value, naming a known parameter, and its value
    // text holds only digits, point, minus and e.
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumAttributes(), 2) << child->toString();
        EXPECT_NE (target->getParameterTree().getParameter (child->getStringAttribute ("id")), nullptr) << child->toString();
        EXPECT_TRUE (child->getStringAttribute ("value").containsOnly ("0123456789.-e")) << child->toString();
        ids.addIfNotAlreadyThere (child->getStringAttribute ("id"));
    }
    // 31 distinct IDs and 31 children: one per parameter, so neither the duplicate vibrato nor the
    // unknown ID survived.
    EXPECT_EQ (ids.size(), 31);
    EXPECT_EQ (xml->getNumChildElements(), 31);

    // The state that remains is the instrument's own: it loads as the clean one did.
    auto again = test::makeProcessor (data.folder);
    // A processor loading the saved state writes the same bytes back.
    restore (*again, saved);
    EXPECT_EQ (stateOf (*again), saved);
}

// The key of the preset in use is part of every saved state, written with a
// reference for each '&' and each character beyond ASCII. A user preset's name
// is held to a length whose state reads back in full; a longer one would make
// the instrument save states that its own loader refuses, losing the project.
TEST (SavedState, TheLongestPresetNameSurvivesASaveAndLoad)
{
    test::TemporaryDataFolder data;
    ASSERT_TRUE (data.presets().createDirectory());

    const auto nameOf = [] (int length)
    {
        // Alternates '&' and é, which the header comment says are each saved as a reference, so a
        // name at the bound costs the most to save.
        juce::String name;
        for (int i = 0; i < length; ++i)
            name << (i % 2 == 0 ? juce::String ("&") : juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")));
        return name;
    };

    // Writes a preset file holding only a name and a category, as JSON.
    const auto writePreset = [&data] (const char* file, const juce::String& name)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("name", name);
        object->setProperty ("category", "Room");
        ASSERT_TRUE (data.presets().getChildFile (file).replaceWithText (juce::JSON::toString (juce::var (object.release()))));
    };

    // One name exactly at the bound, one a character over, one far over.
    writePreset ("longest.violinpreset", nameOf (maximumPresetNameLength));
    writePreset ("longer.violinpreset", "x" + nameOf (maximumPresetNameLength));
    writePreset ("far-longer.violinpreset", nameOf (20000));

    auto source = test::makeProcessor (data.folder);
    const auto& user = source->getPresetLibrary().user;
    ASSERT_EQ (user.size(), 1u) << "only the name within the bound is listed";

    // The key derived from the listed preset, compared after the round trip.
    const auto key = presetKey (user.front());
    source->applyPreset (user.front());
    // An edit after applying, so the saved state carries the modified mark as well as the long
    // key.
    setPlain (*source, "reverb", 0.42f);

    auto target = test::makeProcessor (data.folder);
    restore (*target, stateOf (*source));
    EXPECT_EQ (target->getCurrentPresetKey(), key);
    EXPECT_TRUE (target->isPresetModified());
    EXPECT_NEAR (plainValue (*target, "reverb"), 0.42f, 1.0e-6f);
}

// A load keeps texts of the state (the preset key, the parameters' values as
// written) and every later save writes them again, with a reference for each
// character beyond ASCII: what a load keeps must save into a state that loads
// again, or the project reopens with defaults. A key of 10,000 accented
// letters read as two bytes each was saved as six ("&#233;" each), beyond
// what the loader reads; a value of a megabyte saved with the children a state left out
// grew beyond a state's size.
TEST (SavedState, WhatALoadKeepsSavesIntoAStateThatLoadsAgain)
{
    test::TemporaryDataFolder data;
    auto source = test::makeProcessor (data.folder);
    setPlain (*source, "reverb", 0.42f);
    setPlain (*source, "glide", 250.0f);
    const auto sourceText = xmlOf (stateOf (*source))->toString (juce::XmlElement::TextFormat().singleLine());
    // The default key must appear in exactly this form for the replace below to substitute it.
    ASSERT_TRUE (sourceText.contains ("preset=\"factory/Bright Live Player\"")) << sourceText;

    const auto framed = [] (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
        out << text;
        out.writeByte (0);
        return block;
    };

    // The character whose reference is the longest ("&#1114111;").
    const juce::String costliest (juce::CharPointer_UTF8 ("\xf4\x8f\xbf\xbf"));
    const juce::String acute (juce::CharPointer_UTF8 ("\xc3\xa9"));

    struct Case
    {
        const char* what;
        juce::String keyAsWritten; // the attribute's text in the state
        juce::String expectedKey;
    };

    // A key of maximumPresetKeyLength characters must load whether written raw or as references.
    // One character more, 10,000 é, a reference to a surrogate or one beyond U+10FFFF each leave
    // the key empty.
    const Case cases[] = {
        { "the longest key, in the costliest characters", juce::String::repeatedString (costliest, maximumPresetKeyLength),
          juce::String::repeatedString (costliest, maximumPresetKeyLength) },
        { "the same, as the instrument writes it", juce::String::repeatedString ("&#1114111;", maximumPresetKeyLength),
          juce::String::repeatedString (costliest, maximumPresetKeyLength) },
        { "one character longer", juce::String::repeatedString (costliest, maximumPresetKeyLength + 1), {} },
        { "10,000 characters that save as references", juce::String::repeatedString (acute, 10000), {} },
        { "a reference to a surrogate", "user/a&#55296;b", {} },
        { "a reference beyond U+10FFFF", "user/a&#1114112;b", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Replaces only the key attribute, so everything else is the valid saved state.
        const auto text = sourceText.replace ("preset=\"factory/Bright Live Player\"", "preset=\"" + c.keyAsWritten + "\"");

        auto target = test::makeProcessor (data.folder);
        restore (*target, framed (text));
        // Compared as JUCE strings decoded from UTF-8, so that the failure message can report the
        // key's length in characters.
        EXPECT_TRUE (juce::String::fromUTF8 (target->getCurrentPresetKey().c_str()) == c.expectedKey)
            << "a key of " << juce::String::fromUTF8 (target->getCurrentPresetKey().c_str()).length() << " characters";
        // Reverb at 0.42 shows that the rest of the state loaded even where the key was dropped.
        EXPECT_NEAR (plainValue (*target, "reverb"), 0.42f, 1.0e-6f) << "the state was loaded";

        // The key as kept must save into a state that a second processor loads to the same key and
        // saves to the same bytes.
        const auto saved = stateOf (*target);
        auto again = test::makeProcessor (data.folder);
        restore (*again, saved);
        EXPECT_TRUE (juce::String::fromUTF8 (again->getCurrentPresetKey().c_str()) == c.expectedKey)
            << "a key of " << juce::String::fromUTF8 (again->getCurrentPresetKey().c_str()).length() << " characters";
        EXPECT_NEAR (plainValue (*again, "reverb"), 0.42f, 1.0e-6f) << "the saved state loads";
        EXPECT_EQ (stateOf (*again), saved);
    }

    // A value written with a megabyte of digits, in a state that holds
    // nothing else, just within a state's size.
    {
        // The head ends inside the number "250.", so the megabyte of zeros becomes the fraction
        // digits of 250.
        const juce::String head ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QuillmereViolin><PARAM id=\"glide\" value=\"250.");
        const juce::String tail ("\"/></QuillmereViolin>");
        // Fills the text to 16 characters under maximumStateTextSize; head and tail are ASCII, so
        // their lengths in characters and bytes agree.
        const int zeros = maximumStateTextSize - head.length() - tail.length() - 16;
        const auto text = head + juce::String::repeatedString ("0", zeros) + tail;

        auto target = test::makeProcessor (data.folder);
        restore (*target, framed (text));
        // Glide at 250 shows that the oversized value was read as a number.
        EXPECT_NEAR (plainValue (*target, "glide"), 250.0f, 1.0e-6f) << "the state was loaded";

        const auto saved = stateOf (*target);
        auto again = test::makeProcessor (data.folder);
        restore (*again, saved);
        // The save writes every parameter, not just glide; this checks that the result is still
        // within the size the loader accepts.
        EXPECT_NEAR (plainValue (*again, "glide"), 250.0f, 1.0e-6f) << "the saved state loads";
        EXPECT_EQ (stateOf (*again), saved);
    }
}

TEST (SavedState, RootAttributesAreReadWithTheirFallbacks)
{
    test::TemporaryDataFolder data;
    auto processor = test::makeProcessor (data.folder);
    const auto base = xmlOf (stateOf (*processor));
    ASSERT_NE (base, nullptr);

    struct Case
    {
        const char* uiScale; // null: attribute absent
        float expected;
    };

    // uiScale clamps into 0.75..2 ("5" → 2, "0.1" → 0.75), an absent or non-finite one gives 0.8,
    // and a finite value beyond float range clamps like any other number.
    const Case cases[] = {
        { "5", 2.0f },   { "0.1", 0.75f }, { nullptr, 0.8f }, { "1.5", 1.5f },
        { "inf", 0.8f }, { "-inf", 0.8f }, { "nan", 0.8f },
        // Finite, but too large for a float: still a number, clamped.
        { "1e39", 2.0f }, { "-1e39", 0.75f }, { "1e300", 2.0f },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement xml (*base);
        // Removes all four root attributes, so each one's fallback is what loads.
        for (const char* name : { "uiScale", "showKeys", "preset", "presetDirty" })
            xml.removeAttribute (name);
        if (c.uiScale != nullptr)
            xml.setAttribute ("uiScale", c.uiScale);

        // Sets the opposite of every fallback before each load, so each check shows that the load
        // itself reset the value.
        processor->setKeyboardShown (false);
        test::ProcessorAccess::markPresetModified (*processor);
        processor->setEditorScale (1.9f);
        restore (*processor, blobOf (xml));

        EXPECT_EQ (processor->getEditorScale(), c.expected) << (c.uiScale != nullptr ? c.uiScale : "absent");
        EXPECT_TRUE (processor->isKeyboardShown());
        EXPECT_FALSE (processor->isPresetModified());
        EXPECT_EQ (processor->getCurrentPresetKey(), "");
    }
}

TEST (SavedState, RestoringOffTheMessageThreadCallsBackOnTheMessageThread)
{
    test::TemporaryDataFolder data;
    auto source = test::makeProcessor (data.folder);
    test::ProcessorAccess::setPresetKey (*source, "factory/Concert Hall");
    const auto state = stateOf (*source);

    auto processor = test::makeProcessor (data.folder);
    pumpMessages();
    CallbackCounter counter (*processor);

    // Loads on a second thread and joins it before checking.
    std::thread host ([&] { restore (*processor, state); });
    host.join();

    // The key is already set when the join returns, but the announcement waits for the message
    // loop.
    EXPECT_EQ (counter.calls, 0);
    EXPECT_EQ (processor->getCurrentPresetKey(), "factory/Concert Hall");
    test::pumpMessagesUntil ([&] { return counter.calls > 0; });
    EXPECT_EQ (counter.calls, 1);
    EXPECT_EQ (counter.offMessageThread, 0);

    // Saving off the message thread gives the same bytes.
    juce::MemoryBlock fromThread;
    // Saves on a second thread; the bytes must equal a save made on the message thread.
    std::thread saver ([&] { processor->getStateInformation (fromThread); });
    saver.join();
    EXPECT_EQ (fromThread, stateOf (*processor));
}
