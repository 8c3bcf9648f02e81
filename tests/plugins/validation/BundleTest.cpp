/*
 * Loads the built VST3 bundle through JUCE's hosting classes and checks what a host sees. The
 * bundle must hold one instrument description with no audio inputs and two outputs. The first 31
 * parameters must have the listed names and default texts in index order. A saved state must load
 * into a second instance and save back to identical bytes.
 */
#include "HostedInstrument.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

using namespace tovalin::test;

TEST (Vst3Bundle, DescribesItselfAsTheInstrument)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // Fills types with one description per plug-in found in the bundle file.
    format.findAllTypesForFile (types, hosted::bundlePath());
    // Exactly one description is required. The path is printed so a failure shows which bundle was
    // scanned.
    ASSERT_EQ (types.size(), 1) << "bundle: " << hosted::bundlePath();

    const auto& description = *types[0];
    EXPECT_EQ (description.name, "Quillmere Violin");
    EXPECT_EQ (description.manufacturerName, "Quillmere Audio");
    EXPECT_EQ (description.version, "1.0.0");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST (Vst3Bundle, ShowsOneStereoOutputAndTheThirtyOneParameters)
{
    // Null when the bundle cannot be loaded, in which case the assertion stops the test.
    auto plugin = hosted::load();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Quillmere Violin");
    EXPECT_TRUE (plugin->acceptsMidi());
    // true asks about input buses and false about output buses.
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);

    struct Expected
    {
        const char* name;
        const char* defaultText;
    };

    // Index order as hosts see it; the texts of the layout defaults.
    const Expected expected[] = {
        { "Bow Weight", "0.00" },       { "Contact", "Normal" },         { "Glide", "60 ms" },
        { "Reverb", "20 %" },           { "Vibrato", "35 %" },           { "Vibrato Rate", "5.80 Hz" },
        { "Vibrato Delay", "0.35 s" },  { "Resonance", "100 %" },        { "Attack", "1.00x" },
        { "Release", "1.00x" },         { "Velocity Curve", "0.00" },    { "Bend Range", "2 st" },
        { "MPE Bend", "48 st" },        { "A4 Tuning", "440.0 Hz" },     { "Volume", "0.0 dB" },
        { "Room Size", "50 %" },        { "Bass EQ", "0.0 dB" },         { "Treble EQ", "0.0 dB" },
        { "MIDI Mode", "MPE" },         { "Bow Control", "MPE Pressure" }, { "String", "Auto" },
        { "Articulation", "Arco" },     { "String Balance", "Off" },     { "Bowing", "0 %" },
        { "Bow Grit", "50 %" },         { "Players", "1" },              { "Spread", "50 %" },
        { "Mod Wheel", "0 %" },         { "Pitch Bend", "0 %" },         { "Body", "Smooth" },
        { "Strings", "Bright" },
    };

    const auto& parameters = plugin->getParameters();
    // At least 31 parameters are required; any beyond the 31th are not checked.
    ASSERT_GE (parameters.size(), 31);

    for (int i = 0; i < 31; ++i)
    {
        auto* p = parameters[i];
        // 100 is the longest name the host asks for.
        EXPECT_EQ (p->getName (100), expected[i].name) << i;
        // The host's text for the layout default: what a fresh project shows
        // before any preset is applied.
        EXPECT_EQ (p->getText (p->getDefaultValue(), 100), expected[i].defaultText) << expected[i].name;
    }
}

TEST (Vst3Bundle, StateRoundTripsThroughTheHost)
{
    auto plugin = hosted::load();
    ASSERT_NE (plugin, nullptr);

    // Index 3 is Reverb in the order listed above.
    auto* reverb = plugin->getParameters()[3];
    // 0.73 is a normalized value in 0 to 1, not a percentage.
    reverb->setValueNotifyingHost (0.73f);

    juce::MemoryBlock first;
    plugin->getStateInformation (first);
    // More than 8 bytes, so an empty or near-empty state fails.
    ASSERT_GT (first.getSize(), 8u);

    auto other = hosted::load();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (first.getData(), static_cast<int> (first.getSize()));
    // Compared with a tolerance on the normalized value rather than exactly.
    EXPECT_NEAR (other->getParameters()[3]->getValue(), 0.73f, 0.006f);

    juce::MemoryBlock second;
    other->getStateInformation (second);
    // The state saved after a load must match the first save byte for byte, so a load followed by
    // a save must not change anything.
    EXPECT_EQ (first, second);
}
