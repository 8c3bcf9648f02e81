#include "HostedInstrument.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace tovalin::test;

namespace
{
bool isLegalNormalised (float value)
{
    return std::isfinite (value) && value >= 0.0f && value <= 1.0f;
}

// Parameters whose text is a number in the parameter's own units (or a choice
// item): typing the text a host shows gives back that same text. The others
// show percentages or words ("Normal", "Tasto 22 %") while the typed number is
// read in the parameter's own units, so only their ranges are checked.
const std::set<juce::String> textsReadBack {
    "Bow Weight", "Glide", "Vibrato Rate", "Vibrato Delay", "Attack", "Release", "Velocity Curve",
    "Bend Range", "MPE Bend", "A4 Tuning", "Volume", "Bass EQ", "Treble EQ", "MIDI Mode", "Bow Control",
    "String", "Articulation", "String Balance", "Players", "Body", "Strings",
};
} // namespace

//==============================================================================
// The host's text calls for random values and for texts a user might type.
TEST (HostParameters, TextsAreNonEmptyAndTypedTextsStayInRange)
{
    auto plugin = hosted::load();
    ASSERT_NE (plugin, nullptr);

    const auto parameters = hosted::instrumentParameters (*plugin);
    ASSERT_EQ (parameters.size(), static_cast<size_t> (hosted::numInstrumentParameters));

    int readBack = 0;

    for (auto* parameter : parameters)
    {
        const auto name = parameter->getName (100);
        const bool shouldReadBack = textsReadBack.count (name) > 0;
        readBack += shouldReadBack ? 1 : 0;

        std::vector<float> values { 0.0f, 1.0f, 0.5f, 1.0e-7f, 1.0f - 1.0e-7f };
        for (int i = 0; i < 60; ++i)
            values.push_back (randomUnit());

        for (const float value : values)
        {
            const auto text = parameter->getText (value, 1024);
            ASSERT_TRUE (text.isNotEmpty()) << name << " at " << value;

            const float typed = parameter->getValueForText (text);
            ASSERT_TRUE (isLegalNormalised (typed)) << name << ": \"" << text << "\" gives " << typed;

            if (shouldReadBack)
            {
                EXPECT_EQ (parameter->getText (typed, 1024), text) << name << " at " << value;
            }
        }

        for (const char* typed : { "", " ", "abc", "-", ".", "nan", "NaN", "-nan", "inf", "-inf", "infinity",
                                   "1e39", "-1e39", "1e308", "99999999999999999999", "-99999999999999999999",
                                   "0x7f", "12,5", "\xc2\xbd", "100 %", "-100 %", "Ponticello 100 %",
                                   "Off", "1.#INF", "  42  " })
        {
            const float value = parameter->getValueForText (juce::CharPointer_UTF8 (typed));
            EXPECT_TRUE (isLegalNormalised (value)) << name << ": typing \"" << typed << "\" gives " << value;
        }

        const juce::String longText = juce::String::repeatedString ("9", 5000);
        EXPECT_TRUE (isLegalNormalised (parameter->getValueForText (longText))) << name;
    }

    EXPECT_EQ (readBack, static_cast<int> (textsReadBack.size())) << "a display name in the list has changed";
}

//==============================================================================
// Automation of every parameter every 32 samples while notes play. JUCE's VST3
// host hands parameter changes over once per processing call, at the start of
// the block, so the automation points are the starts of 32-sample blocks, as
// in hosts that split their blocks at automation points.
TEST (HostParameters, EveryParameterAutomatedEvery32SamplesWhileNotesPlay)
{
    constexpr double rate = 48000.0;
    constexpr int step = 32;
    auto plugin = hosted::loadPrepared (rate, 512);
    ASSERT_NE (plugin, nullptr);

    const auto parameters = hosted::instrumentParameters (*plugin);

    // Notes on the global channel and on MPE member channels, with the
    // controllers the instrument reads, over the whole render.
    std::vector<TimedMidi> events;
    for (int i = 0; i < 40; ++i)
    {
        const std::int64_t t = i * 1200 + 17;
        const int channel = 1 + i % 4;
        const int note = 55 + (i * 7) % 36;
        events.push_back ({ t, juce::MidiMessage::noteOn (channel, note, static_cast<juce::uint8> (40 + (i * 13) % 88)) });
        events.push_back ({ t + 100, juce::MidiMessage::channelPressureChange (channel, (i * 29) % 128) });
        events.push_back ({ t + 200, juce::MidiMessage::pitchWheel (channel, (i * 1777) % 16384) });
        events.push_back ({ t + 300, juce::MidiMessage::controllerEvent (channel, 74, (i * 41) % 128) });
        events.push_back ({ t + 400, juce::MidiMessage::controllerEvent (1, 1 + (i % 3) * 5, (i * 53) % 128) });
        if (i % 3 != 0)
            events.push_back ({ t + 2500, juce::MidiMessage::noteOff (channel, note) });
    }
    std::sort (events.begin(), events.end(), [] (const TimedMidi& a, const TimedMidi& b) { return a.time < b.time; });

    struct Style
    {
        const char* name;
        std::function<float (size_t parameterIndex, std::int64_t position)> value;
    };

    // Jumps to random values, and sweeps that move every parameter at its own
    // speed through its whole range.
    const Style styles[] = {
        { "random jumps", [] (size_t, std::int64_t) { return randomUnit(); } },
        { "sweeps",
          [] (size_t index, std::int64_t position)
          {
              const double cycles = static_cast<double> (position) / rate * (0.5 + 0.37 * static_cast<double> (index));
              return static_cast<float> (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * cycles));
          } },
    };

    for (const auto& style : styles)
    {
        SCOPED_TRACE (style.name);
        plugin->reset();

        HostRender render (*plugin, step);
        render.run (static_cast<std::int64_t> (rate * 1.0), fixedBlocks (step), events,
                    [&] (std::int64_t position, int)
                    {
                        for (size_t i = 0; i < parameters.size(); ++i)
                            parameters[i]->setValue (style.value (i, position));
                    });

        const auto report = inspect (render.output());
        EXPECT_EQ (report.nonFinite, 0) << describe (report);
        EXPECT_EQ (report.subnormal, 0) << describe (report);
        EXPECT_LT (report.peak, 1.0f) << describe (report);
        EXPECT_GT (report.nonZero, 0) << "the notes were never heard: " << describe (report);
    }
}
