// quillmere-digest: renders a fixed set of performances (every string
// material and body, balance, pizzicato, harmonics, bow controls, rates from
// 22.05 to 192 kHz, preset changes) and prints a hash of every output sample's
// bits per case. Two builds that print the same lines render the same audio
// bit for bit, which is how a speed-up is shown to change nothing.
//
//     quillmere-digest [--dump <folder>]   (--dump also writes each case as raw
//                                           interleaved 32-bit floats)

#include "bench/BenchScenarios.h"
#include "bench/SampleHash.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

using namespace tovalin;

namespace
{
// One digest case. A set doubleStop replaces the demo phrase with a held double stop, and
// presetChanges lists (seconds, preset key) pairs that are applied between blocks.
struct Case
{
    const char* name;
    double rate;
    int block;
    // This is passed to renderScenario as settings.preset.
    const char* preset; // empty: the default preset
    std::vector<std::pair<std::string, float>> parameters;
    bool doubleStop = false;
    std::vector<std::pair<double, std::string>> presetChanges = {};
};

// The order of this list sets the order of the printed lines and each case's index in the dump
// file names, so inserting a case renames every later dump. The block sizes include 97, which is
// not a power of two, and the rates run from 22050 to 192000 Hz.
std::vector<Case> makeCases()
{
    return {
        { "demo 44100", 44100.0, 128, "", {} },
        { "demo 48000", 48000.0, 128, "", {} },
        { "demo 48000 block 64", 48000.0, 64, "", {} },
        { "demo 48000 block 97", 48000.0, 97, "", {} },
        { "demo 88200", 88200.0, 128, "", {} },
        { "demo 96000", 96000.0, 128, "", {} },
        { "demo 192000", 192000.0, 256, "", {} },
        { "demo 22050", 22050.0, 128, "", {} },
        { "strings bright, body smooth", 48000.0, 128, "factory/Bright and Clean", {} },
        { "strings bright, body wood", 48000.0, 128, "factory/Bright Wood", {} },
        { "strings mellow, body smooth", 48000.0, 128, "factory/Mellow Classic", {} },
        { "strings mellow, body wood", 48000.0, 128, "factory/Mellow Wood", {} },
        { "strings mellow, drift 96000", 96000.0, 128, "factory/Mellow Live Player", {} },
        { "strings steel, body smooth", 48000.0, 128, "factory/Steel Strings", {} },
        { "strings steel, body wood 44100", 44100.0, 128, "factory/Natural Bow", {} },
        { "strings steel, drift", 48000.0, 128, "factory/Steel Live Player", {} },
        { "balance on", 48000.0, 128, "", { { "balance", 1.0f } } },
        { "balance on 96000", 96000.0, 128, "", { { "balance", 1.0f }, { "tone_test", 1.0f } } },
        { "pizzicato", 48000.0, 128, "factory/Pizzicato", {} },
        { "harmonics", 48000.0, 128, "factory/Harmonics", {} },
        { "harmonics 96000", 96000.0, 128, "factory/Harmonics", { { "tone_test", 2.0f } } },
        { "concert classic", 48000.0, 128, "factory/Concert", {} },
        { "keyboard velocity", 48000.0, 128, "factory/Keyboard", {} },
        { "mod wheel bow", 48000.0, 128, "factory/Mod Wheel Bow", {} },
        { "expression bow", 48000.0, 128, "factory/Expression Bow", {} },
        { "mod wheel pressure", 48000.0, 128, "", { { "bow_control", 6.0f } } },
        { "sul tasto", 48000.0, 128, "factory/Sul Tasto", {} },
        { "sul ponticello", 48000.0, 128, "factory/Sul Ponticello", {} },
        { "pressed", 48000.0, 128, "factory/Pressed", {} },
        { "flautando", 48000.0, 128, "factory/Flautando", {} },
        { "fiddle", 48000.0, 128, "factory/Fiddle", {} },
        { "drone strings", 48000.0, 128, "factory/Hindustani Drone Strings", {} },
        { "muted strings", 48000.0, 128, "factory/Muted Strings", {} },
        { "concert hall", 48000.0, 128, "factory/Concert Hall", {} },
        { "bowing 0 (ideal cycle)", 48000.0, 128, "", { { "bowing", 0.0f } } },
        { "bowing 1 (friction)", 48000.0, 128, "", { { "bowing", 1.0f } } },
        { "eq, volume, a4 415", 48000.0, 128, "",
          { { "eq_low", 6.0f }, { "eq_high", -4.5f }, { "volume", -6.0f }, { "a4", 415.0f }, { "grit", 0.9f } } },
        { "sul g, attack, release", 48000.0, 128, "", { { "string", 1.0f }, { "attack", 2.5f }, { "release", 0.4f } } },
        { "double stop, vibrato, reverb", 48000.0, 128, "",
          { { "vibrato", 0.6f }, { "vib_delay", 0.0f }, { "reverb", 0.4f }, { "room", 0.8f } }, true },
        { "double stop, vibrato, reverb 96000", 96000.0, 64, "",
          { { "vibrato", 0.6f }, { "vib_delay", 0.0f }, { "reverb", 0.4f }, { "room", 0.8f } }, true },
        { "demo, preset changes", 48000.0, 128, "", {}, false,
          { { 2.0, "factory/Mellow Wood" }, { 9.3, "factory/Bright Live Player" }, { 14.0, "factory/Steel Strings" } } },
        { "demo, preset changes 44100", 44100.0, 64, "", {}, false,
          { { 2.0, "factory/Mellow Wood" }, { 9.3, "factory/Bright Live Player" } } },
    };
}

// Sample-major with the channels interleaved, the same order recordTrace uses for the processor
// hash.
uint64_t hashSamples (const juce::AudioBuffer<float>& audio)
{
    bench::SampleHash hash;

    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int c = 0; c < audio.getNumChannels(); ++c)
            hash.add (audio.getSample (c, i));

    return hash.value;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File dumpFolder;

    // Every argument other than "--dump <folder>" ends the run with exit code 2, including a
    // trailing --dump with no folder. A later --dump replaces an earlier one.
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--dump") == 0 && i + 1 < argc)
            dumpFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else
            return std::cerr << "usage: quillmere-digest [--dump <folder>]\n", 2;
    }

    // A default File means no dump. The folder is created before the first case writes into it.
    if (dumpFolder != juce::File())
        dumpFolder.createDirectory();

    // The demo is read once and copied into every case that is not a double stop. An empty phrase
    // stops the run before any case prints.
    const auto demo = bench::demoPhrase();
    if (demo.getNumEvents() == 0)
        return std::cerr << "tools/demo/demo.mid is missing\n", 1;

    int index = 0;
    for (const auto& c : makeCases())
    {
        bench::Scenario scenario;
        scenario.name = c.name;
        // The double-stop cases hold their notes for 6 s and render 7 s, so one second follows the
        // note-offs.
        scenario.sequence = c.doubleStop ? bench::doubleStop (6.0) : demo;
        scenario.settings.seconds = c.doubleStop ? 7.0 : -1.0;
        scenario.settings.parameters = c.parameters;
        scenario.presetChanges = c.presetChanges;

        scenario.settings.preset = c.preset;

        const auto m = bench::renderScenario (scenario, c.rate, c.block);
        const auto& audio = m.result.audio;

        // A failed case stops the run with exit code 1, and no later case prints a line.
        if (audio.getNumSamples() == 0)
            return std::cerr << c.name << ": the render failed (unknown preset or parameter?)\n", 1;

        // The peak is the largest magnitude over every channel of the whole render, printed beside
        // the hash.
        const float peak = audio.getMagnitude (0, audio.getNumSamples());
        std::printf ("%016" PRIx64 "  peak %.6f  %s\n", hashSamples (audio), static_cast<double> (peak), c.name);
        // Flushing after each line keeps the lines already printed if a later case fails or the
        // process stops.
        std::fflush (stdout);

        if (dumpFolder != juce::File())
        {
            std::vector<float> interleaved;
            interleaved.reserve (static_cast<size_t> (audio.getNumSamples()) * 2);
            // Each sample writes channel 0 and then channel 1, giving interleaved stereo.
            for (int i = 0; i < audio.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    interleaved.push_back (audio.getSample (ch, i));

            // The file name is the case index, zero-padded to two digits: the fifth case (index 4)
            // writes 04.f32, and from index 100 on the names have three digits.
            dumpFolder.getChildFile (juce::String (index).paddedLeft ('0', 2) + ".f32")
                .replaceWithData (interleaved.data(), interleaved.size() * sizeof (float));
        }

        // index counts every case in list order, and only the dump names use it.
        ++index;
    }

    return 0;
}
