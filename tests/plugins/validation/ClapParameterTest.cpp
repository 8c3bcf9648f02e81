#include "ClapHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace tovalin::test;
using clapHosted::ClapTest;
using clapHosted::Instance;

using ClapParameters = ClapTest;

//==============================================================================
// Hosts show the value texts the plug-in gives them: for every parameter, at
// the ends, the default and values between, the CLAP plug-in gives the texts
// that the VST3 gives for the same normalised value.
TEST_F (ClapParameters, ValueTextsAreTheVst3Texts)
{
    auto instance = Instance::create();
    auto vst3 = hosted::load();
    ASSERT_NE (instance, nullptr);
    ASSERT_NE (vst3, nullptr);

    const auto parameters = instance->parameters();
    const auto vst3Parameters = hosted::instrumentParameters (*vst3);
    ASSERT_EQ (parameters.size(), vst3Parameters.size());

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& info = parameters[i];
        ASSERT_EQ (juce::String (info.name), vst3Parameters[i]->getName (100));

        for (const double value : { 0.0, 1.0, info.default_value, 0.013, 0.25, 0.5, 0.61, 0.999 })
        {
            const auto text = instance->valueToText (info.id, value);
            ASSERT_TRUE (text.has_value()) << info.name << " at " << value;
            EXPECT_EQ (juce::String (*text), vst3Parameters[i]->getText (static_cast<float> (value), 1024))
                << info.name << " at " << value;
        }
    }
}

// Texts a user types into a host's parameter field: each gives the value
// whose text is shown back.
TEST_F (ClapParameters, TypedTextsGiveTheValuesTheyName)
{
    auto instance = Instance::create();
    ASSERT_NE (instance, nullptr);

    struct Case
    {
        const char* parameter;
        const char* typed;
        const char* shown;
    };

    const Case cases[] = {
        { "A4 Tuning", "442", "442.0 Hz" },   { "A4 Tuning", "9999", "466.0 Hz" },
        { "Glide", "120 ms", "120 ms" },      { "Volume", "-6.5", "-6.5 dB" },
        { "Reverb", "0.35", "35 %" },         { "Bend Range", "12", "12 st" },
        { "MIDI Mode", "Standard", "Standard" }, { "Body", "Wood + Bow Drift", "Wood + Bow Drift" },
        { "Vibrato Rate", "nan", "3.00 Hz" },
    };

    for (const auto& c : cases)
    {
        const auto id = instance->parameterNamed (c.parameter).id;
        const auto value = instance->textToValue (id, c.typed);
        ASSERT_TRUE (value.has_value()) << c.parameter << ": " << c.typed;
        EXPECT_GE (*value, 0.0) << c.parameter << ": " << c.typed;
        EXPECT_LE (*value, 1.0) << c.parameter << ": " << c.typed;
        EXPECT_EQ (instance->valueToText (id, *value), std::string (c.shown)) << c.parameter << ": " << c.typed;
    }
}

//==============================================================================
// Values outside 0 to 1, from a flush while the plug-in rests and from events
// inside processing, end at the nearer end of the range, and a value that is
// no number at the parameter's default; an event for a parameter the plug-in
// never announced changes nothing. The instrument plays on cleanly.
TEST_F (ClapParameters, OutOfRangeValuesAreClamped)
{
    auto instance = Instance::create();
    ASSERT_NE (instance, nullptr);

    const auto infinity = std::numeric_limits<double>::infinity();
    const char* names[] = { "Reverb", "A4 Tuning", "Glide", "MIDI Mode", "Body", "Volume", "Attack" };

    struct Case
    {
        double sent;
        std::optional<double> expected; // none: the parameter's default
    };
    const Case cases[] = { { 1.5, 1.0 },           { -0.25, 0.0 },         { 1.0e9, 1.0 },
                           { -1.0e9, 0.0 },        { infinity, 1.0 },      { -infinity, 0.0 },
                           { std::nan (""), {} } };

    const auto expectValues = [&] (const Case& c, const char* where)
    {
        for (const auto* name : names)
        {
            const auto info = instance->parameterNamed (name);
            const double value = instance->value (info.id);
            EXPECT_EQ (value, c.expected.value_or (info.default_value)) << name << " sent " << c.sent << " " << where;
            EXPECT_EQ (instance->valueToText (info.id, value), instance->valueToText (info.id, c.expected.value_or (info.default_value)))
                << name << " sent " << c.sent << " " << where;
        }
    };

    for (const auto& c : cases)
    {
        // From the other end first, so that every case moves the parameters.
        std::vector<std::pair<clap_id, double>> values;
        for (const auto* name : names)
            values.emplace_back (instance->parameterNamed (name).id, c.expected.value_or (0.5) < 0.5 ? 0.9 : 0.1);
        instance->flushValues (values);

        values.clear();
        for (const auto* name : names)
            values.emplace_back (instance->parameterNamed (name).id, c.sent);
        instance->flushValues (values);
        expectValues (c, "by a flush");
    }

    // Inside processing: the same values as events in the middle of blocks.
    ASSERT_TRUE (instance->activate (48000.0, 1, 512));
    float left[512], right[512];

    for (const auto& c : cases)
    {
        clapHosted::EventList events;
        events.addMidi (3, juce::MidiMessage::noteOn (1, 62, static_cast<juce::uint8> (100)));
        for (const auto* name : names)
            events.addParameterValue (50, instance->parameterNamed (name), c.expected.value_or (0.5) < 0.5 ? 0.9 : 0.1);
        for (const auto* name : names)
            events.addParameterValue (100, instance->parameterNamed (name), c.sent);

        EXPECT_NE (instance->process (512, events.headers(), left, right), CLAP_PROCESS_ERROR);
        expectValues (c, "while processing");
    }

    // An identifier the plug-in never announced, without a cookie.
    const auto before = instance->saveState();
    clap_param_info unknown {};
    unknown.id = 0xDEADBEEF;
    instance->flushValues ({ { unknown.id, 0.5 } }, true);
    EXPECT_EQ (instance->saveState(), before);

    // Back to sensible values, and the instrument still plays.
    for (const auto* name : names)
        instance->flushValues ({ { instance->parameterNamed (name).id, instance->parameterNamed (name).default_value } });

    clapHosted::Render render (*instance, 512);
    render.run (24000, fixedBlocks (512), { { 10, juce::MidiMessage::noteOn (1, 67, static_cast<juce::uint8> (100)) } });
    const auto report = inspect (render.output());
    EXPECT_EQ (report.nonFinite, 0) << describe (report);
    EXPECT_LT (report.peak, 1.0f) << describe (report);
    EXPECT_GT (report.rms, 1.0e-3) << describe (report);
}
