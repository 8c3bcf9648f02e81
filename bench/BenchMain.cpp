// quillmere-bench: renders the demo phrase, a sustained double stop with
// vibrato and reverb, and the demo with preset changes through the processor
// the way a host drives it, and reports the speed as a multiple of real time
// and the time of each processBlock call.

#include "bench/BenchScenarios.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <string>

using namespace tovalin;

namespace
{
struct Options
{
    std::vector<double> rates { 44100.0, 48000.0, 96000.0 };
    std::vector<int> blocks { 64, 128 };
    int repeats = 3;
    bool quick = false;
    juce::String only;
};

void printUsage()
{
    std::cout << "usage: quillmere-bench [options]\n"
                 "  --repeat <n>           renders per case (default 3); block times are the least per block\n"
                 "  --rates <Hz,Hz,...>    host sample rates (default 44100,48000,96000)\n"
                 "  --blocks <n,n,...>     block sizes (default 64,128)\n"
                 "  --scenario <name>      only the scenarios whose name contains this text\n"
                 "  --quick                one short render (a smoke run)\n";
}

double percentile (std::vector<double> sorted, double fraction)
{
    if (sorted.empty())
        return 0.0;
    std::sort (sorted.begin(), sorted.end());
    const auto rank = static_cast<size_t> (std::ceil (fraction * static_cast<double> (sorted.size())));
    return sorted[std::clamp<size_t> (rank, 1, sorted.size()) - 1];
}

std::vector<bench::Scenario> makeScenarios (bool quick)
{
    std::vector<bench::Scenario> scenarios;

    if (quick)
    {
        bench::Scenario s;
        s.name = "double stop (short)";
        s.sequence = bench::doubleStop (0.8);
        s.settings.seconds = 1.0;
        s.settings.parameters = { { "vibrato", 0.6f }, { "reverb", 0.4f } };
        s.presetChanges = { { 0.5, "factory/Mellow Wood" } };
        scenarios.push_back (std::move (s));
        return scenarios;
    }

    {
        bench::Scenario s;
        s.name = "demo";
        s.sequence = bench::demoPhrase();
        scenarios.push_back (std::move (s));
    }
    {
        // Vibrato from the start of the hold, a large room.
        bench::Scenario s;
        s.name = "double stop";
        s.sequence = bench::doubleStop (9.0);
        s.settings.seconds = 10.0;
        s.settings.parameters = { { "vibrato", 0.6f }, { "vib_delay", 0.0f }, { "reverb", 0.4f }, { "room", 0.8f } };
        scenarios.push_back (std::move (s));
    }
    {
        // The strings change material twice while notes sound.
        bench::Scenario s;
        s.name = "demo + presets";
        s.sequence = bench::demoPhrase();
        s.presetChanges = { { 2.0, "factory/Mellow Wood" }, { 9.3, "factory/Bright Live Player" } };
        scenarios.push_back (std::move (s));
    }

    return scenarios;
}

template <typename T>
std::vector<T> parseList (const juce::String& text)
{
    std::vector<T> values;
    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
        values.push_back (static_cast<T> (item.getDoubleValue()));
    return values;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String option (argv[i]);
        const juce::String value (i + 1 < argc ? argv[i + 1] : "");

        if (option == "--quick")
            options.quick = true;
        else if (option == "--help")
        {
            printUsage();
            return 0;
        }
        else if (value.isNotEmpty() && option == "--repeat")
            options.repeats = std::max (1, value.getIntValue()), ++i;
        else if (value.isNotEmpty() && option == "--rates")
            options.rates = parseList<double> (value), ++i;
        else if (value.isNotEmpty() && option == "--blocks")
            options.blocks = parseList<int> (value), ++i;
        else if (value.isNotEmpty() && option == "--scenario")
            options.only = value, ++i;
        else
        {
            printUsage();
            return 2;
        }
    }

    if (options.quick)
    {
        options.rates = { 48000.0 };
        options.blocks = { 128 };
        options.repeats = 1;
    }

    for (auto rate : options.rates)
        if (! (rate >= 8000.0 && rate <= 384000.0))
            return std::cerr << "rates must lie between 8000 and 384000 Hz\n", 2;
    for (auto block : options.blocks)
        if (block < 1)
            return std::cerr << "block sizes must be at least 1\n", 2;

    const auto scenarios = makeScenarios (options.quick);

    std::printf ("Quillmere Violin, %d render(s) per case. Real time: audio length over the processBlock time of the\n"
                 "fastest render. Block times in microseconds and %% of the block's duration, per block the least\n"
                 "over the renders (raw max: the slowest block of any render, scheduling noise included)\n\n",
                 options.repeats);
    std::printf ("%-16s %6s %5s %9s %16s %16s %16s %9s %16s\n", "scenario", "rate", "block", "x realtime",
                 "median", "p99", "max", "raw max", "preset block");

    bool failed = false;

    for (const auto& scenario : scenarios)
    {
        if (options.only.isNotEmpty() && ! juce::String (scenario.name).contains (options.only))
            continue;

        if (scenario.sequence.getNumEvents() == 0)
        {
            std::cerr << scenario.name << ": no MIDI events (is tools/demo/demo.mid there?)\n";
            failed = true;
            continue;
        }

        for (auto rate : options.rates)
        {
            for (auto block : options.blocks)
            {
                std::vector<double> least;
                std::vector<double> totals;
                std::vector<int> changeBlocks;
                double rawMax = 0.0;
                double audioSeconds = 0.0;

                for (int run = 0; run < options.repeats; ++run)
                {
                    const auto m = bench::renderScenario (scenario, rate, block);
                    const auto& times = m.result.blockSeconds;

                    if (times.empty())
                    {
                        std::cerr << scenario.name << ": the render failed\n";
                        return 1;
                    }

                    if (least.empty())
                        least = times;
                    for (size_t b = 0; b < times.size(); ++b)
                        least[b] = std::min (least[b], times[b]);

                    rawMax = std::max (rawMax, *std::max_element (times.begin(), times.end()));
                    totals.push_back (m.result.renderSeconds);
                    audioSeconds = m.result.audio.getNumSamples() / rate;
                    changeBlocks = m.presetChangeBlocks;
                }

                const double blockSeconds = block / rate;
                const auto show = [blockSeconds] (double seconds)
                {
                    char text[32];
                    std::snprintf (text, sizeof (text), "%7.1f (%5.1f%%)", seconds * 1.0e6, 100.0 * seconds / blockSeconds);
                    return std::string (text);
                };

                double changeMax = 0.0;
                for (int b : changeBlocks)
                    if (b >= 0 && static_cast<size_t> (b) < least.size())
                        changeMax = std::max (changeMax, least[static_cast<size_t> (b)]);

                // The fastest render: what the code costs when nothing else competes for the core.
                const double realTime = audioSeconds / *std::min_element (totals.begin(), totals.end());
                std::printf ("%-16s %6.0f %5d %9.1fx %16s %16s %16s %9.1f %16s\n", scenario.name.c_str(), rate, block,
                             realTime, show (percentile (least, 0.5)).c_str(), show (percentile (least, 0.99)).c_str(),
                             show (percentile (least, 1.0)).c_str(), rawMax * 1.0e6,
                             changeBlocks.empty() ? "-" : show (changeMax).c_str());
                std::fflush (stdout);
            }
        }
    }

    return failed ? 1 : 0;
}
