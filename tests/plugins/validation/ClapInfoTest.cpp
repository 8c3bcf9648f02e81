/*
 * Runs the clap-info program on the built .clap, parses its JSON report in SetUp before every
 * test, and checks the descriptor, ports, parameters and extensions it found, in part against the
 * VST3 loaded in-process. SetUp first requires the plug-in to be loadable through the base
 * fixture, skips when the clap-info path is empty or names no file, and keeps the report's only
 * plug-in object in plugin. Each test then reads fields from that object, through extension and
 * stringsOf for the extension entries and string arrays.
 */
#include "ClapHost.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <set>

using namespace tovalin::test;

namespace
{
// clap-info, an outside CLAP host, prints what it finds in a .clap as JSON:
// the descriptor, and from an instance it creates, activates at 48 kHz and
// asks, the ports, the parameters and the extensions.
class ClapInfo : public clapHosted::ClapTest
{
protected:
    void SetUp() override
    {
        ClapTest::SetUp();

        // A failed ASSERT in the base SetUp only returns from that call, so this check keeps
        // clap-info from running against a plug-in that cannot be loaded.
        if (HasFatalFailure())
            return;

        const juce::File program (QUILLMERE_CLAP_INFO);

        // The tool is optional, so an empty path or a missing file skips the test instead of
        // failing it.
        if (juce::String (QUILLMERE_CLAP_INFO).isEmpty() || ! program.existsAsFile())
            GTEST_SKIP() << "clap-info was not built (configure found no clap-info sources)";

        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { program.getFullPathName(),
                                                        juce::String (clapHosted::pluginPath()) },
                                    juce::ChildProcess::wantStdOut));
        // The output is read first. The wait then allows 60000 ms, and a nonzero exit code fails
        // with the output shown.
        const auto output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (60000));
        ASSERT_EQ (process.getExitCode(), 0u) << output;

        const auto parsed = juce::JSON::parse (output);
        ASSERT_TRUE (parsed.isObject()) << output;
        EXPECT_EQ (parsed["clap-version"].toString(), "1.2.7");
        // Exactly one plug-in must be reported, so index 0 below is the instrument.
        ASSERT_EQ (static_cast<int> (parsed["plugin_count"]), 1);

        plugin = parsed["plugins"][0];
        ASSERT_TRUE (plugin.isObject()) << output;
    }

    // A missing key yields a void var, which reads as false, 0 or an empty string, so an absent
    // extension fails the checks instead of throwing.
    const juce::var& extension (const char* id) const { return plugin["extensions"][id]; }

    // A var that is not an array gives an empty set. Sets ignore order and duplicates, so
    // comparisons check only which names occur.
    static std::set<juce::String> stringsOf (const juce::var& array)
    {
        std::set<juce::String> result;
        if (const auto* items = array.getArray())
            for (const auto& item : *items)
                result.insert (item.toString());
        return result;
    }

    juce::var plugin;
};
} // namespace

TEST_F (ClapInfo, DescriptorNamesTheInstrument)
{
    const auto& descriptor = plugin["descriptor"];
    EXPECT_EQ (descriptor["id"].toString(), "com.quillmere.violin");
    EXPECT_EQ (descriptor["name"].toString(), "Quillmere Violin");
    EXPECT_EQ (descriptor["vendor"].toString(), "Quillmere Audio");
    EXPECT_EQ (descriptor["version"].toString(), "1.0.0");
    EXPECT_EQ (descriptor["description"].toString(), "Physically modelled violin (MPE)");
    EXPECT_EQ (stringsOf (descriptor["features"]), (std::set<juce::String> { "instrument", "stereo" }));
}

TEST_F (ClapInfo, OneNoteInputForMidiAndMpeAndOneStereoOutput)
{
    const auto& notePorts = extension ("clap.note-ports");
    ASSERT_TRUE (static_cast<bool> (notePorts["implemented"]));
    EXPECT_EQ (static_cast<int> (notePorts["output-port-count"]), 0);
    ASSERT_EQ (static_cast<int> (notePorts["input-port-count"]), 1);
    EXPECT_EQ (stringsOf (notePorts["input-ports"][0]["dialects"]),
               (std::set<juce::String> { "CLAP_NOTE_DIALECT_MIDI", "CLAP_NOTE_DIALECT_MIDI_MPE" }));

    const auto& audioPorts = extension ("clap.audio-ports");
    ASSERT_TRUE (static_cast<bool> (audioPorts["implemented"]));
    EXPECT_EQ (static_cast<int> (audioPorts["input-port-count"]), 0);
    ASSERT_EQ (static_cast<int> (audioPorts["output-port-count"]), 1);

    const auto& output = audioPorts["output-ports"][0];
    EXPECT_EQ (output["name"].toString(), "Output");
    EXPECT_EQ (output["port-type"].toString(), "stereo");
    EXPECT_EQ (static_cast<int> (output["channel-count"]), 2);
    // Only the main-port flag is required; other flags may be present.
    EXPECT_EQ (stringsOf (output["flags"]["fields"]).count ("CLAP_AUDIO_PORT_IS_MAIN"), 1u);
}

// The parameters as the CLAP host lists them are the VST3's: the same names
// in the same order, normalised ranges, the same defaults, automatable alike,
// each with an identifier of its own.
TEST_F (ClapInfo, ParametersAreTheVst3Parameters)
{
    auto vst3 = hosted::load();
    ASSERT_NE (vst3, nullptr);
    const auto expected = hosted::instrumentParameters (*vst3);

    const auto& params = extension ("clap.params");
    ASSERT_TRUE (static_cast<bool> (params["implemented"]));
    ASSERT_EQ (static_cast<int> (params["param-count"]), hosted::numInstrumentParameters);

    const auto* infos = params["param-info"].getArray();
    ASSERT_NE (infos, nullptr);
    // The declared count and the length of the info array must both match, so a short array cannot
    // pass on its count alone.
    ASSERT_EQ (infos->size(), hosted::numInstrumentParameters);

    std::set<juce::String> identifiers;

    for (int i = 0; i < infos->size(); ++i)
    {
        const auto& info = infos->getReference (i);
        const auto& values = info["values"];
        const auto name = info["name"].toString();

        // Parameter i is matched with VST3 parameter i, so the two lists must be in the same
        // order.
        EXPECT_EQ (name, expected[static_cast<size_t> (i)]->getName (100)) << "parameter " << i;
        EXPECT_EQ (static_cast<double> (values["min"]), 0.0) << name;
        EXPECT_EQ (static_cast<double> (values["max"]), 1.0) << name;
        // The VST3 default is a float, so the CLAP default is narrowed to float before comparing
        // and differences below float precision do not count.
        EXPECT_EQ (static_cast<float> (static_cast<double> (values["default"])),
                   expected[static_cast<size_t> (i)]->getDefaultValue())
            << name;
        // Compares two booleans, so an "auto" flag must be present exactly when the VST3 parameter
        // is automatable.
        EXPECT_EQ (stringsOf (info["flags"]).count ("auto") == 1, expected[static_cast<size_t> (i)]->isAutomatable())
            << name;

        identifiers.insert (info["id"].toString());
    }

    // Equal to the parameter count only when no two parameters share an id.
    EXPECT_EQ (identifiers.size(), static_cast<size_t> (hosted::numInstrumentParameters));
}

// What the plug-in offers beyond ports and parameters: its state, no latency,
// the four-second tail (at clap-info's 48 kHz), offline rendering, timers for
// its message loop, and a GUI exactly when the instrument has an editor.
TEST_F (ClapInfo, OffersStateTailRenderingAndTheGuiWhenThereIsAnEditor)
{
    const auto& state = extension ("clap.state");
    EXPECT_TRUE (static_cast<bool> (state["implemented"]));
    EXPECT_GT (static_cast<int> (state["bytes-written"]), 8);

    EXPECT_TRUE (static_cast<bool> (extension ("clap.latency")["implemented"]));
    EXPECT_EQ (static_cast<int> (extension ("clap.latency")["latency"]), 0);

    EXPECT_TRUE (static_cast<bool> (extension ("clap.tail")["implemented"]));
    // 4 * 48000 = 192000 samples, which is four seconds at the 48 kHz rate clap-info activates
    // with.
    EXPECT_EQ (static_cast<int> (extension ("clap.tail")["tail"]), 4 * 48000);

    EXPECT_TRUE (static_cast<bool> (extension ("clap.render")["implemented"]));
    EXPECT_TRUE (static_cast<bool> (extension ("clap.timer-support")["implemented"]));

    auto vst3 = hosted::load();
    ASSERT_NE (vst3, nullptr);
    // This holds both ways: a GUI without an editor fails, and so does an editor without a GUI.
    EXPECT_EQ (static_cast<bool> (extension ("clap.gui")["implemented"]), vst3->hasEditor());
}
