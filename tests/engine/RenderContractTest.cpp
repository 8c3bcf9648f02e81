// The engine's sound as a contract: a few fixed performances rendered through
// the engine alone, each reduced to a hash of every output sample's bits.
// The same expectations hold for every instruction set's lanes and for the
// build with QUILLMERE_FORCE_SCALAR, which compiles the portable lanes alone
// (and runs this file too), so they can never drift apart. The whole instrument's renders are checked the same way
// by the bench.digest test.
//
// When a change of the sound is intended, take the new hashes from the
// failure messages and replace the expected ones in the same commit.

#include "bench/SampleHash.h"
#include "engine/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

using namespace tovalin;

namespace
{
struct Event
{
    double seconds;
    uint8_t status, data1, data2;
};

struct Performance
{
    const char* name;
    double rate;
    int blockSize;
    ParameterSnapshot parameters;
    std::vector<Event> events;
    double seconds;
    uint64_t expectedHash;
};

// The hash quillmere-digest takes of a render.
uint64_t hashSamples (const std::vector<float>& left, const std::vector<float>& right)
{
    bench::SampleHash hash;

    for (size_t i = 0; i < left.size(); ++i)
    {
        hash.add (left[i]);
        hash.add (right[i]);
    }

    return hash.value;
}

// Renders block by block and hands each event to the engine at its sample,
// the way the processor walks a block's MIDI.
uint64_t render (const Performance& p, InstructionSet instructionSet)
{
    test::ScopedFlushToZero ftz;
    auto engine = test::preparedEngine (p.rate, p.parameters, instructionSet);
    LiveState live;

    const auto total = static_cast<size_t> (p.seconds * p.rate);
    std::vector<float> left (total), right (total);
    size_t next = 0;

    for (size_t start = 0; start < total; start += static_cast<size_t> (p.blockSize))
    {
        const size_t end = std::min (total, start + static_cast<size_t> (p.blockSize));
        size_t rendered = start;

        while (next < p.events.size() && static_cast<size_t> (p.events[next].seconds * p.rate) < end)
        {
            const auto& e = p.events[next++];
            const size_t at = std::max (rendered, static_cast<size_t> (e.seconds * p.rate));
            engine->renderBlock (left.data() + rendered, right.data() + rendered, static_cast<int> (at - rendered));
            rendered = at;

            const uint8_t bytes[3] = { e.status, e.data1, e.data2 };
            engine->handleMidi (bytes, 3, false, live);
        }

        engine->renderBlock (left.data() + rendered, right.data() + rendered, static_cast<int> (end - rendered));
    }

    return hashSamples (left, right);
}

std::vector<Performance> performances()
{
    std::vector<Performance> list;

    {
        // Bowed legato with vibrato, a double stop and a chord, the wood body
        // with bow drift, string balance and the room.
        Performance p { "bowed, wood and drift, balance, reverb", 48000.0, 128, {}, {}, 3.0, 0xa442f8fd800c56baull };
        p.parameters.body = 2;
        p.parameters.stringBalance = true;
        p.parameters.reverbAmount = 0.4f;
        p.parameters.vibratoDelay = 0.1f;
        p.events = { { 0.05, 0x90, 69, 100 }, { 0.6, 0x90, 76, 90 },  { 0.65, 0x80, 69, 64 }, { 1.2, 0x80, 76, 100 },
                     { 1.3, 0x90, 62, 100 },  { 1.305, 0x90, 69, 100 }, { 1.31, 0x90, 78, 100 }, { 1.6, 0xB0, 1, 90 },
                     { 2.2, 0x80, 62, 64 },   { 2.2, 0x80, 69, 64 },   { 2.2, 0x80, 78, 64 } };
        list.push_back (p);
    }

    {
        // Mellow strings played with friction only, the mod wheel as bow, a
        // pitch bend and pizzicato by key switch; odd blocks at 44.1 kHz.
        Performance p { "mellow, friction, mod wheel bow, pizzicato", 44100.0, 97, {}, {}, 2.5, 0x6b2d623d71155f77ull };
        p.parameters.stringMaterial = 1;
        p.parameters.idealCycle = 0.0f;
        p.parameters.bowControl = 2;
        p.parameters.bassDb = 4.0f;
        p.parameters.trebleDb = -3.0f;
        p.events = { { 0.0, 0xB0, 1, 100 },  { 0.02, 0x90, 64, 100 }, { 0.4, 0xE0, 0, 80 }, { 0.9, 0x80, 64, 64 },
                     { 1.0, 0x90, 25, 100 }, { 1.1, 0x90, 72, 110 },  { 1.4, 0x90, 79, 60 }, { 1.8, 0x80, 72, 0 } };
        list.push_back (p);
    }

    {
        // Steel strings at the host rate (no oversampling), natural harmonics,
        // the wood body and a firm release that keeps the bow on the string.
        Performance p { "steel at 96 kHz, harmonics, wood", 96000.0, 256, {}, {}, 2.0, 0x7e915d750eef4326ull };
        p.parameters.stringMaterial = 2;
        p.parameters.body = 1;
        p.parameters.articulation = 2;
        p.parameters.gritRoughness = roughnessFromGrit (0.9f);
        p.parameters.gritWobble = wobbleFromGrit (0.9f);
        p.parameters.gritBite = biteFromGrit (0.9f);
        p.events = { { 0.01, 0x90, 81, 100 }, { 0.7, 0x80, 81, 120 }, { 0.9, 0x90, 88, 80 }, { 1.5, 0x80, 88, 10 } };
        list.push_back (p);
    }

    return list;
}
} // namespace

// Every instruction set the engine's hot loops are built for renders the
// same bits: the portable lanes, SSE2 and AVX2 (x86-64-v3, chosen at run
// time). A set this build or this processor lacks is skipped.
class RenderContract : public ::testing::TestWithParam<InstructionSet>
{
};

TEST_P (RenderContract, FixedPerformancesRenderTheSameBits)
{
    const InstructionSet set = GetParam();

    if (engineKernels (set) == nullptr)
        GTEST_SKIP() << "no " << instructionSetName (set) << " kernels in this build or on this processor";

    for (const auto& p : performances())
    {
        const uint64_t hash = render (p, set);
        char text[32];
        std::snprintf (text, sizeof (text), "0x%016" PRIx64 "ull", hash);
        EXPECT_EQ (hash, p.expectedHash) << p.name << ": renders " << text << " with " << instructionSetName (set);
    }
}

INSTANTIATE_TEST_SUITE_P (InstructionSets, RenderContract,
                          ::testing::Values (InstructionSet::portable, InstructionSet::sse2, InstructionSet::avx2),
                          [] (const ::testing::TestParamInfo<InstructionSet>& info) { return std::string (instructionSetName (info.param)); });
