#include "ClapHost.h"
#include "support/CpuTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

using namespace tovalin::test;
using clapHosted::ClapTest;
using clapHosted::Instance;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

const std::vector<TimedMidi>& phrase()
{
    static const std::vector<TimedMidi> events {
        { 101, juce::MidiMessage::noteOn (1, 64, static_cast<juce::uint8> (100)) },
        { 9000, juce::MidiMessage::noteOn (1, 69, static_cast<juce::uint8> (80)) },
        { 15000, juce::MidiMessage::noteOff (1, 64) },
        { 24000, juce::MidiMessage::noteOff (1, 69) },
    };
    return events;
}

// Activates afresh (a new engine, as after any host's reactivation) and renders the phrase.
Signal renderPhrase (Instance& instance)
{
    EXPECT_TRUE (instance.activate (rate, 1, blockSize));
    clapHosted::Render render (instance, blockSize);
    render.run (30000, fixedBlocks (blockSize), phrase());
    EXPECT_TRUE (render.allCallsSucceeded());
    return render.output();
}

// The phrase rendered cleanly and audibly.
void expectAudibleAndClean (const Signal& signal, const std::string& what)
{
    const auto report = inspect (signal);
    EXPECT_EQ (report.nonFinite, 0) << what << ": " << describe (report);
    EXPECT_LT (report.peak, 1.0f) << what << ": " << describe (report);
    EXPECT_GT (report.rms, 1.0e-3) << what << ": " << describe (report);
}

std::vector<double> valuesOf (const Instance& instance)
{
    std::vector<double> values;
    for (const auto& info : instance.parameters())
        values.push_back (instance.value (info.id));
    return values;
}
} // namespace

//==============================================================================
using ClapState = ClapTest;

// Every parameter moved away from where it was comes back in a new instance,
// and the new instance saves the same bytes.
TEST_F (ClapState, EveryParameterComesBackInAnotherInstance)
{
    auto original = Instance::create();
    auto fresh = Instance::create();
    ASSERT_NE (original, nullptr);
    ASSERT_NE (fresh, nullptr);

    const auto parameters = original->parameters();
    ASSERT_EQ (parameters.size(), static_cast<size_t> (hosted::numInstrumentParameters));

    std::vector<std::pair<clap_id, double>> moves;
    for (const auto& info : parameters)
        moves.emplace_back (info.id, valueAwayFrom (static_cast<float> (original->value (info.id))));
    original->flushValues (moves);

    // Playing in between, as in a host.
    renderPhrase (*original);

    const auto state = original->saveState();
    ASSERT_TRUE (state.has_value());
    ASSERT_GT (state->size(), 8u);

    auto restored = Instance::create();
    ASSERT_NE (restored, nullptr);
    EXPECT_TRUE (restored->loadState (*state));

    const auto before = valuesOf (*original);
    const auto after = valuesOf (*restored);
    const auto defaults = valuesOf (*fresh);
    ASSERT_EQ (after.size(), parameters.size());

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        EXPECT_EQ (after[i], before[i]) << parameters[i].name;
        EXPECT_NE (after[i], defaults[i]) << parameters[i].name << " was not moved, so its return proves nothing";
    }

    EXPECT_EQ (restored->saveState(), state);
}

// A state with audible changes renders identically in the instance that made
// it, in another instance that loaded it, and in the VST3 that loaded it: the
// two plug-ins keep the same state.
TEST_F (ClapState, RestoredInstancesAndTheVst3RenderIdentically)
{
    auto original = Instance::create();
    auto untouched = Instance::create();
    ASSERT_NE (original, nullptr);
    ASSERT_NE (untouched, nullptr);

    const std::pair<const char*, double> changes[] = {
        { "Reverb", 0.7 }, { "Vibrato", 0.9 }, { "A4 Tuning", 0.8 }, { "Bow Grit", 0.85 },
        { "Strings", 1.0 }, { "Body", 0.5 }, { "Treble EQ", 0.8 },
    };
    std::vector<std::pair<clap_id, double>> moves;
    for (const auto& [name, value] : changes)
        moves.emplace_back (original->parameterNamed (name).id, value);
    original->flushValues (moves);

    const auto state = original->saveState();
    ASSERT_TRUE (state.has_value());

    auto restored = Instance::create();
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (restored->loadState (*state));

    const auto made = renderPhrase (*original);
    const auto loaded = renderPhrase (*restored);
    expectAudibleAndClean (made, "the instance that saved the state");
    EXPECT_EQ (clapHosted::firstDifference (made, loaded), -1);

    // The state mattered.
    EXPECT_NE (clapHosted::firstDifference (made, renderPhrase (*untouched)), -1);

    auto vst3 = hosted::loadPrepared (rate, blockSize);
    ASSERT_NE (vst3, nullptr);
    const auto forVst3 = wrapComponentState (state->data(), state->size());
    vst3->setStateInformation (forVst3.getData(), static_cast<int> (forVst3.getSize()));

    for (const auto& [name, value] : changes)
        EXPECT_EQ (hosted::parameterNamed (*vst3, name).getValue(),
                   static_cast<float> (original->value (original->parameterNamed (name).id)))
            << name;

    HostRender vst3Render (*vst3, blockSize);
    vst3Render.run (made.size(), fixedBlocks (blockSize), phrase());
    EXPECT_EQ (clapHosted::firstDifference (made, vst3Render.output()), -1);
}

//==============================================================================
// States a host may hand over after a crash, a damaged project or a bad
// transfer: cut short, random, or from a stream that fails. The plug-in
// refuses them or ignores them, keeps its state and plays on.
TEST_F (ClapState, DamagedStatesAreRefusedOrIgnored)
{
    auto instance = Instance::create();
    ASSERT_NE (instance, nullptr);

    instance->flushValues ({ { instance->parameterNamed ("Reverb").id, 0.66 },
                             { instance->parameterNamed ("Vibrato").id, 0.12 } });
    const auto good = instance->saveState();
    ASSERT_TRUE (good.has_value());

    const auto expectUnchanged = [&] (const std::string& what)
    {
        EXPECT_EQ (instance->saveState(), good) << what;
    };

    // Nothing at all, and a stream that fails after its bytes: refused.
    EXPECT_FALSE (instance->loadState ({}));
    EXPECT_FALSE (instance->loadState (*good, 4096, true));
    EXPECT_FALSE (instance->loadState ({ 1, 2, 3 }, 1, true));
    expectUnchanged ("after failing streams");

    // Every truncation of a good state.
    for (size_t length = 1; length < good->size(); ++length)
        instance->loadState (std::vector<std::uint8_t> (good->begin(), good->begin() + static_cast<std::ptrdiff_t> (length)));
    expectUnchanged ("after truncated states");

    // Random bytes, with and without the framing's magic number in front.
    auto& random = randomGenerator();
    for (size_t size : { 1, 8, 9, 64, 1000, 70000 })
    {
        for (bool framed : { false, true })
        {
            std::vector<std::uint8_t> bytes (size);
            for (auto& byte : bytes)
                byte = static_cast<std::uint8_t> (random() & 0xFF);
            if (framed && size >= 4)
                std::copy (good->begin(), good->begin() + 4, bytes.begin());

            instance->loadState (bytes);
        }
    }
    expectUnchanged ("after random bytes");

    // A good state read a byte at a time is still the whole state.
    instance->flushValues ({ { instance->parameterNamed ("Reverb").id, 0.1 } });
    EXPECT_TRUE (instance->loadState (*good, 1));
    expectUnchanged ("after a good state read a byte at a time");

    expectAudibleAndClean (renderPhrase (*instance), "after the damaged states");
}

//==============================================================================
// The instrument's own state made hostile in the ways a damaged or crafted
// project file can: text that is no valid UTF-8, and a flood of attributes
// the instrument does not know, which used to stay in the state and make
// every later save take a minute. The CLAP wrapper hands the bytes on as
// they are, so this is what the instrument itself must survive.
TEST_F (ClapState, HostileStatesLoadOnlyWhatTheInstrumentKnows)
{
    auto instance = Instance::create();
    ASSERT_NE (instance, nullptr);

    // "Body" is the last child of the state and takes its default when a
    // state lacks it, so a state cut before it shows when it loads.
    instance->flushValues ({ { instance->parameterNamed ("Reverb").id, 0.66 },
                             { instance->parameterNamed ("Vibrato").id, 0.12 },
                             { instance->parameterNamed ("Body").id, 1.0 } });
    const auto good = instance->saveState();
    ASSERT_TRUE (good.has_value());
    ASSERT_GT (good->size(), 9u);

    // The XML text between the framing's 8-byte header and its final zero.
    const std::string text (good->begin() + 8, good->end() - 1);
    const auto framed = [] (const std::string& xml)
    {
        std::vector<std::uint8_t> bytes { 0x56, 0x43, 0x32, 0x21 };
        const auto size = static_cast<std::uint32_t> (xml.size());
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back (static_cast<std::uint8_t> (size >> shift));
        bytes.insert (bytes.end(), xml.begin(), xml.end());
        bytes.push_back (0);
        return bytes;
    };
    ASSERT_EQ (framed (text), *good);

    // Cut before its last child and ended with a lead byte: refused.
    const auto lastChild = text.rfind ("<PARAM");
    ASSERT_NE (lastChild, std::string::npos);
    ASSERT_EQ (text.compare (lastChild, 25, "<PARAM id=\"wood_tone\" val"), 0);
    instance->loadState (framed (text.substr (0, lastChild) + "\xf1"));
    instance->loadState (framed (text.substr (0, lastChild) + "\xf1" "abc</QuillmereViolin>"));
    EXPECT_EQ (instance->saveState(), good) << "after text that is no valid UTF-8";

    // 40,000 unknown attributes on the root: the state loads, and the next
    // save is quick and holds only the instrument's own content.
    std::string unknown;
    for (int i = 0; i < 40000; ++i)
        unknown += " unknown" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";

    auto flooded = text;
    const auto root = flooded.find ("<QuillmereViolin ");
    ASSERT_NE (root, std::string::npos);
    flooded.insert (root + std::strlen ("<QuillmereViolin"), unknown);

    auto other = Instance::create();
    ASSERT_NE (other, nullptr);
    EXPECT_TRUE (other->loadState (framed (flooded)));

    // Processor time, so that a busy machine does not decide (support/CpuTime.h): about 0.3 ms.
    std::optional<std::vector<std::uint8_t>> saved;
    EXPECT_LT (leastCpuTimeOf (3, [&] { saved = other->saveState(); }), CpuTime::ms (50.0));
    EXPECT_EQ (saved, good);

    expectAudibleAndClean (renderPhrase (*instance), "after the hostile states");
}
