#pragma once

// The engine's sound as a contract: a few fixed performances rendered through
// the engine alone, each reduced to a hash of every output sample's bits.
// tests/engine/render-contract.txt holds the expected hashes, one line per
// performance as engine_render_contract prints them; when a change of sound
// is intended, scripts/refresh-sound-contract.sh rewrites that file together
// with the instrument's digest.

#include "engine/ViolinEngine.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tovalin::test::contract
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
};

std::vector<Performance> performances();

// The hash of p rendered with the given instruction set's loops, which must
// be available: the hash quillmere-digest takes of a render.
uint64_t renderHash (const Performance& p, InstructionSet instructionSet);

// A line of the contract file: the hash in 16 hexadecimal digits, two spaces
// and the performance's name.
std::string line (uint64_t hash, const std::string& name);

// The hashes of the contract file by performance name; false, with the
// reason, when the file cannot be read or holds a line of another form.
bool read (const std::string& path, std::map<std::string, uint64_t>& hashes, std::string& error);

} // namespace tovalin::test::contract
