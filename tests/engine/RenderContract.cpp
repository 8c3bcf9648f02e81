#include "engine/RenderContract.h"

#include "bench/SampleHash.h"
#include "engine/RenderTestSupport.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>

namespace tovalin::test::contract
{
namespace
{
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
} // namespace

// Renders block by block and hands each event to the engine at its sample,
// the way the processor walks a block's MIDI.
uint64_t renderHash (const Performance& p, InstructionSet instructionSet)
{
    ScopedFlushToZero ftz;
    auto engine = preparedEngine (p.rate, p.parameters, instructionSet);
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
        Performance p { "bowed, wood and drift, balance, reverb", 48000.0, 128, {}, {}, 3.0 };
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
        Performance p { "mellow, friction, mod wheel bow, pizzicato", 44100.0, 97, {}, {}, 2.5 };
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
        Performance p { "steel at 96 kHz, harmonics, wood", 96000.0, 256, {}, {}, 2.0 };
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

std::string line (uint64_t hash, const std::string& name)
{
    char text[24];
    std::snprintf (text, sizeof (text), "%016" PRIx64 "  ", hash);
    return text + name;
}

bool read (const std::string& path, std::map<std::string, uint64_t>& hashes, std::string& error)
{
    std::ifstream file (path);

    if (! file)
    {
        error = "cannot read " + path;
        return false;
    }

    std::string text;
    int number = 0;

    while (std::getline (file, text))
    {
        ++number;

        if (text.empty())
            continue;

        const auto digits = text.find_first_not_of ("0123456789abcdef");

        if (digits != 16 || text.compare (16, 2, "  ") != 0 || text.size() <= 18)
        {
            error = path + ":" + std::to_string (number) + ": not a line of the form <16 hex digits><two spaces><name>";
            return false;
        }

        hashes[text.substr (18)] = std::stoull (text.substr (0, 16), nullptr, 16);
    }

    return true;
}

} // namespace tovalin::test::contract
