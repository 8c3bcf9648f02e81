#pragma once

// What the processor hands the engine while it renders a scenario, recorded
// block by block, so that the benchmark can replay exactly the same calls into
// two builds of the engine: the current one and an earlier one built from git
// (see bench/CMakeLists.txt). Nothing here names an engine type, because the
// earlier engine lives in a namespace of its own; each replay copies the
// snapshot bytes into its own ParameterSnapshot, whose layout must match.

#include <cstdint>
#include <string>
#include <vector>

namespace quillmere_bench
{

struct TraceEvent
{
    int32_t position = 0; // sample offset in the block, 0..length
    std::vector<uint8_t> bytes;
};

struct TraceBlock
{
    int32_t length = 0;
    std::vector<unsigned char> snapshot; // the ParameterSnapshot the block started with
    std::vector<TraceEvent> events;
    bool presetChange = false;           // the first block that plays a newly applied preset
};

struct Trace
{
    double sampleRate = 48000.0;
    float modWheel = 0.0f;  // the wheel parameters, applied once after the first snapshot
    float pitchBend = 0.0f;
    bool standardMidi = false;
    std::vector<TraceBlock> blocks;
    uint64_t processorHash = 0; // the hash of the processor's own render of the same blocks
};

// One replay: the time of every block (its parameters, events, audio and
// meters) and the hash of the whole output.
struct Replay
{
    std::vector<double> blockSeconds;
    double totalSeconds = 0.0;
    uint64_t hash = 0;
    std::string error; // not empty: the replay could not run
};

// The current engine (quillmere_bench::current) and, when the build has one,
// the earlier engine (quillmere_bench::baseline) define this function.
#define QUILLMERE_DECLARE_REPLAY(space) \
    namespace space                      \
    {                                    \
    Replay replay (const Trace& trace);  \
    }

QUILLMERE_DECLARE_REPLAY (current)
QUILLMERE_DECLARE_REPLAY (baseline)

#undef QUILLMERE_DECLARE_REPLAY

} // namespace quillmere_bench
