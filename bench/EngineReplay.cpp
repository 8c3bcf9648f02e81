// Replays a recorded trace into one build of the engine, timing each block the
// way a host times processBlock. Compiled once against the current engine and,
// when the benchmark has one, once more against the earlier engine, whose
// namespace the build renames; QUILLMERE_REPLAY_NAMESPACE names the function's
// namespace for each.

#include "bench/EngineTrace.h"
#include "bench/SampleHash.h"
#include "engine/ViolinEngine.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
 #include <xmmintrin.h>
 #define QUILLMERE_REPLAY_HAS_MXCSR 1
#else
 #define QUILLMERE_REPLAY_HAS_MXCSR 0
#endif

#ifndef QUILLMERE_REPLAY_NAMESPACE
 #error "QUILLMERE_REPLAY_NAMESPACE names the replay's namespace"
#endif

// This build's engine runs on the instruction set the run chose; an earlier
// engine, which may know no instruction sets, on its own choice.
#if QUILLMERE_REPLAY_CHOOSES_INSTRUCTION_SET
 #include "bench/ChosenInstructionSet.h"
#endif

namespace quillmere_bench::QUILLMERE_REPLAY_NAMESPACE
{
namespace
{
// Flush-to-zero and denormals-are-zero, as the processor sets them for every block.
struct ScopedFlushToZero
{
#if QUILLMERE_REPLAY_HAS_MXCSR
    ScopedFlushToZero() : previous (_mm_getcsr()) { _mm_setcsr (previous | 0x8040u); }
    ~ScopedFlushToZero() { _mm_setcsr (previous); }
    unsigned int previous;
#endif
};

bool readSnapshot (const TraceBlock& block, tovalin::ParameterSnapshot& snapshot)
{
    if (block.snapshot.size() != sizeof (snapshot))
        return false;

    std::memcpy (&snapshot, block.snapshot.data(), sizeof (snapshot));
    return true;
}

tovalin::ViolinEngine* createReplayEngine (double sampleRate)
{
#if QUILLMERE_REPLAY_CHOOSES_INSTRUCTION_SET
    return tovalin::createEngine (sampleRate, tovalin::bench::chosenInstructionSet());
#else
    return tovalin::createEngine (sampleRate);
#endif
}
} // namespace

Replay replay (const Trace& trace)
{
    Replay result;
    tovalin::EnginePointer engine (createReplayEngine (trace.sampleRate));

    if (engine == nullptr)
    {
        result.error = "the engine could not be created";
        return result;
    }

    std::vector<tovalin::ParameterSnapshot> snapshots (trace.blocks.size());
    size_t longest = 0;

    for (size_t b = 0; b < trace.blocks.size(); ++b)
    {
        if (! readSnapshot (trace.blocks[b], snapshots[b]))
        {
            result.error = "the parameter snapshot of this engine differs from the recorded one";
            return result;
        }

        longest = std::max (longest, static_cast<size_t> (trace.blocks[b].length));
    }

    auto live = std::make_unique<tovalin::LiveState>();
    std::vector<float> left (longest), right (longest);
    tovalin::bench::SampleHash hash;
    result.blockSeconds.reserve (trace.blocks.size());

    // What prepareToPlay does after building the engine.
    if (! snapshots.empty())
        engine->setParameters (snapshots.front());
    engine->setModWheel (trace.modWheel);
    engine->setPitchBend (trace.pitchBend);

    for (size_t b = 0; b < trace.blocks.size(); ++b)
    {
        const auto& block = trace.blocks[b];
        const auto start = std::chrono::steady_clock::now();

        {
            ScopedFlushToZero ftz;
            engine->setParameters (snapshots[b]);
            int rendered = 0;

            for (const auto& event : block.events)
            {
                if (event.position > rendered)
                {
                    engine->renderBlock (left.data() + rendered, right.data() + rendered, event.position - rendered);
                    rendered = event.position;
                }

                engine->handleMidi (event.bytes.data(), static_cast<int> (event.bytes.size()), trace.standardMidi, *live);
            }

            if (rendered < block.length)
                engine->renderBlock (left.data() + rendered, right.data() + rendered, block.length - rendered);

            engine->publishMeters (*live);
        }

        const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        result.blockSeconds.push_back (spent.count());
        result.totalSeconds += spent.count();

        for (int i = 0; i < block.length; ++i)
        {
            hash.add (left[static_cast<size_t> (i)]);
            hash.add (right[static_cast<size_t> (i)]);
        }
    }

    result.hash = hash.value;
    return result;
}

} // namespace quillmere_bench::QUILLMERE_REPLAY_NAMESPACE
