// quillmere-bench: records how the processor drives its engine through a few
// scenarios (the demo phrase, a sustained double stop with vibrato and reverb,
// the demo with preset changes, and an instance that plays nothing), then
// replays each recording into the engine of this build and, when the build
// has one, into the engine of an earlier revision (see bench/CMakeLists.txt),
// the two in turn and several rounds over. It reports the speed of both as a
// multiple of real time, the time of this build's blocks, and checks that both
// engines render the processor's samples bit for bit.

#include "bench/BenchScenarios.h"
#include "engine/ViolinEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

using namespace tovalin;

namespace
{
// The earlier engine, when the build has one: the revision it comes from.
#ifdef QUILLMERE_BENCH_BASELINE_NAME
const std::string baselineName = QUILLMERE_BENCH_BASELINE_NAME;

quillmere_bench::Replay replayBaseline (const quillmere_bench::Trace& trace)
{
    return quillmere_bench::baseline::replay (trace);
}
#else
const std::string baselineName;

quillmere_bench::Replay replayBaseline (const quillmere_bench::Trace&)
{
    quillmere_bench::Replay replay;
    replay.error = "this build has no earlier engine";
    return replay;
}
#endif

struct Options
{
    std::vector<double> rates { 44100.0, 48000.0, 96000.0 };
    std::vector<int> blocks { 64, 128 };
    int rounds = 5;
    double length = -1.0; // seconds per case; below 0 the scenarios' own lengths
    bool quick = false;
    bool compare = true;
    juce::StringArray only;
};

void printUsage()
{
    std::cout << "usage: quillmere-bench [options]\n"
                 "  --rounds <n>           rounds (default 5): each renders every case with both engines in turn;\n"
                 "                         a case's speed is its fastest render, a block's time its least\n"
                 "  --rates <Hz,Hz,...>    host sample rates (default 44100,48000,96000)\n"
                 "  --blocks <n,n,...>     block sizes (default 64,128)\n"
                 "  --scenario <names>     only these scenarios (comma-separated: demo, double stop, demo + presets, idle)\n"
                 "  --length <seconds>     render only the start of each scenario (for profiling)\n"
                 "  --current-only         time this build's engine alone\n"
                 "  --quick                one short case, one round (a smoke run)\n";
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
    {
        // An instance on a track that plays nothing: its engine rests.
        bench::Scenario s;
        s.name = "idle";
        s.settings.seconds = 10.0;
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

// The best of every round of one engine on one case.
struct Timing
{
    std::vector<double> least; // per block, the least time over the rounds
    double rawMax = 0.0;       // the slowest block of any round, interruptions included
    double fastest = 0.0;      // the fastest whole render
    uint64_t hash = 0;

    void add (const quillmere_bench::Replay& replay)
    {
        const auto& times = replay.blockSeconds;

        if (least.empty())
        {
            least = times;
            fastest = replay.totalSeconds;
        }

        for (size_t b = 0; b < times.size() && b < least.size(); ++b)
            least[b] = std::min (least[b], times[b]);

        rawMax = std::max (rawMax, *std::max_element (times.begin(), times.end()));
        fastest = std::min (fastest, replay.totalSeconds);
        hash = replay.hash;
    }
};

struct Case
{
    const bench::Scenario* scenario;
    double rate;
    int block;
    quillmere_bench::Trace trace;
    double audioSeconds = 0.0;
    Timing current;
    std::optional<Timing> baseline;
};

// Reads the command line into options; a value when the program ends at once
// (help, or an option it does not know), with the exit code.
std::optional<int> parseOptions (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const juce::String option (argv[i]);
        const juce::String value (i + 1 < argc ? argv[i + 1] : "");

        if (option == "--quick")
            options.quick = true;
        else if (option == "--current-only")
            options.compare = false;
        else if (option == "--help")
        {
            printUsage();
            return 0;
        }
        else if (value.isNotEmpty() && (option == "--rounds" || option == "--repeat"))
            options.rounds = std::max (1, value.getIntValue()), ++i;
        else if (value.isNotEmpty() && option == "--rates")
            options.rates = parseList<double> (value), ++i;
        else if (value.isNotEmpty() && option == "--blocks")
            options.blocks = parseList<int> (value), ++i;
        else if (value.isNotEmpty() && option == "--scenario")
            options.only = juce::StringArray::fromTokens (value, ",", ""), options.only.trim(), ++i;
        else if (value.isNotEmpty() && option == "--length")
            options.length = value.getDoubleValue(), ++i;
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
        options.rounds = 1;
    }

    for (auto rate : options.rates)
        if (! tovalin::isSupportedSampleRate (rate))
            return std::cerr << "rates must lie between 8000 and 384000 Hz\n", 2;
    for (auto block : options.blocks)
        if (block < 1)
            return std::cerr << "block sizes must be at least 1\n", 2;

    return std::nullopt;
}

// Records every case the options ask for: the processor renders each once,
// untimed. False (having said why) when a scenario cannot be recorded.
bool recordCases (const std::vector<bench::Scenario>& scenarios, const Options& options, std::vector<Case>& cases)
{
    for (const auto& scenario : scenarios)
    {
        if (! options.only.isEmpty() && ! options.only.contains (juce::String (scenario.name)))
            continue;

        if (scenario.name != "idle" && scenario.sequence.getNumEvents() == 0)
            return std::cerr << scenario.name << ": no MIDI events (is tools/demo/demo.mid there?)\n", false;

        for (auto rate : options.rates)
            for (auto block : options.blocks)
            {
                Case c { &scenario, rate, block, {} };
                std::string error;
                c.trace = bench::recordTrace (scenario, rate, block, error);

                if (! error.empty())
                    return std::cerr << scenario.name << ": " << error << "\n", false;

                for (const auto& b : c.trace.blocks)
                    c.audioSeconds += b.length / rate;

                cases.push_back (std::move (c));
            }
    }

    return true;
}

void printIntroduction (bool compare, int rounds)
{
    if (compare)
        std::printf ("Quillmere Violin: the engine of this build (\"now\") against the engine of %s (\"before\"),\n"
                     "replaying what the processor hands its engine, the two in turn, %d round(s).\n",
                     baselineName.c_str(), rounds);
    else
        std::printf ("Quillmere Violin: the engine of this build, replaying what the processor hands it, %d round(s).\n",
                     rounds);

    std::printf ("Real time: audio length over the time of the fastest render. Block times of this build in\n"
                 "microseconds and %% of the block's duration, per block the least over the rounds (raw max: the\n"
                 "slowest block of any round, scheduling noise included).\n\n");
}

// Every case with both engines in each round, alternating which goes first.
// False (having said why) when an engine cannot replay a case.
bool runRounds (std::vector<Case>& cases, int rounds, bool compare)
{
    for (int round = 0; round < rounds; ++round)
    {
        for (auto& c : cases)
        {
            for (int turn = 0; turn < (compare ? 2 : 1); ++turn)
            {
                const bool baselineTurn = compare && (turn == 0) == (round % 2 == 0);
                const auto replay = baselineTurn ? replayBaseline (c.trace) : quillmere_bench::current::replay (c.trace);

                if (! replay.error.empty())
                    return std::cerr << c.scenario->name << ": " << replay.error << "\n", false;

                if (baselineTurn)
                {
                    if (! c.baseline)
                        c.baseline.emplace();
                    c.baseline->add (replay);
                }
                else
                {
                    c.current.add (replay);
                }
            }
        }
    }

    return true;
}

void printTableHeader (bool compare)
{
    if (compare)
        std::printf ("%-15s %6s %5s %8s %8s %8s %16s %16s %16s %9s %16s\n", "scenario", "rate", "block", "before",
                     "now", "speed-up", "median", "p99", "max", "raw max", "preset block");
    else
        std::printf ("%-15s %6s %5s %8s %16s %16s %16s %9s %16s\n", "scenario", "rate", "block", "now", "median",
                     "p99", "max", "raw max", "preset block");
}

// One line of the table; false when a replay did not render the processor's
// samples bit for bit (a second line says so).
bool printCase (const Case& c, bool compare)
{
    const double blockSeconds = c.block / c.rate;
    const auto show = [blockSeconds] (double seconds)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%7.1f (%5.1f%%)", seconds * 1.0e6, 100.0 * seconds / blockSeconds);
        return std::string (text);
    };

    const auto& least = c.current.least;
    double changeMax = -1.0;
    for (size_t b = 0; b < c.trace.blocks.size() && b < least.size(); ++b)
        if (c.trace.blocks[b].presetChange)
            changeMax = std::max (changeMax, least[b]);

    const double now = c.audioSeconds / c.current.fastest;
    const std::string stats = show (percentile (least, 0.5)) + " " + show (percentile (least, 0.99)) + " "
                              + show (percentile (least, 1.0));
    const std::string preset = changeMax < 0.0 ? std::string ("-") : show (changeMax);

    if (compare)
    {
        const double before = c.audioSeconds / c.baseline->fastest;
        std::printf ("%-15s %6.0f %5d %7.1fx %7.1fx %7.2fx %s %9.1f %16s\n", c.scenario->name.c_str(), c.rate,
                     c.block, before, now, now / before, stats.c_str(), c.current.rawMax * 1.0e6, preset.c_str());
    }
    else
    {
        std::printf ("%-15s %6.0f %5d %7.1fx %s %9.1f %16s\n", c.scenario->name.c_str(), c.rate, c.block, now,
                     stats.c_str(), c.current.rawMax * 1.0e6, preset.c_str());
    }

    // The replays must render what the processor rendered, bit for bit.
    if (c.current.hash == c.trace.processorHash && (! c.baseline || c.baseline->hash == c.trace.processorHash))
        return true;

    std::printf ("  ^ the replays do not render the processor's samples: processor %016llx, now %016llx",
                 static_cast<unsigned long long> (c.trace.processorHash),
                 static_cast<unsigned long long> (c.current.hash));
    if (c.baseline)
        std::printf (", before %016llx", static_cast<unsigned long long> (c.baseline->hash));
    std::printf ("\n");
    return false;
}

// What an instance that plays nothing costs against one playing the demo.
void printIdleShares (const std::vector<Case>& cases, bool compare)
{
    for (const auto& idle : cases)
    {
        if (idle.scenario->name != "idle")
            continue;

        for (const auto& demo : cases)
            if (demo.scenario->name == "demo" && demo.rate == idle.rate && demo.block == idle.block)
            {
                const auto share = [] (const Case& a, const Timing& ta, const Case& b, const Timing& tb)
                { return (ta.fastest / a.audioSeconds) / (tb.fastest / b.audioSeconds); };

                std::printf ("\nidle %6.0f Hz, %3d: %5.1f %% of the demo's cost now", idle.rate, idle.block,
                             100.0 * share (idle, idle.current, demo, demo.current));
                if (compare)
                    std::printf (" (before: %5.1f %%)", 100.0 * share (idle, *idle.baseline, demo, *demo.baseline));
            }
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    Options options;

    if (const auto exitCode = parseOptions (argc, argv, options))
        return *exitCode;

    const bool compare = options.compare && ! baselineName.empty();
    auto scenarios = makeScenarios (options.quick);

    if (options.length > 0.0)
        for (auto& scenario : scenarios)
            scenario.settings.seconds = options.length;

    std::vector<Case> cases;

    if (! recordCases (scenarios, options, cases))
        return 1;

    printIntroduction (compare, options.rounds);

    if (! runRounds (cases, options.rounds, compare))
        return 1;

    printTableHeader (compare);
    bool failed = false;

    for (const auto& c : cases)
        failed = ! printCase (c, compare) || failed;

    printIdleShares (cases, compare);
    std::printf ("\n");
    return failed ? 1 : 0;
}
