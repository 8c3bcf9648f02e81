#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovalin::test
{

// The functions of one shared object loaded into this process, read from the
// object's own symbol table, so that a return address found on a call stack
// can be named and told apart from other objects' code. Lookups neither
// allocate nor lock: they may run inside the allocation hooks.
class ModuleSymbols
{
public:
    struct Function
    {
        std::uintptr_t start = 0; // run-time address
        std::uintptr_t end = 0;
        std::uint32_t nameOffset = 0;
        std::uint8_t tags = 0;
    };

    // Finds the loaded object whose path ends with fileSuffix and reads its
    // symbol table; false when it is not loaded or its symbols are stripped.
    bool load (const std::string& fileSuffix);

    // The program itself.
    bool loadMainProgram();

    // A shared object or program on disk, not loaded: its functions can be
    // tagged and counted, not looked up by address.
    bool loadFile (const std::string& path);

    // Marks every function whose mangled name starts with one of the prefixes.
    // Returns how many were marked.
    int tagFunctions (std::uint8_t tag, const std::vector<std::string>& manglingPrefixes);

    bool contains (const void* address) const noexcept;
    const Function* find (const void* address) const noexcept;

    // Demangled name of the function at an address, for messages; other
    // objects' functions are named through their dynamic symbols, or through
    // the fallback when it holds them.
    std::string describe (const void* address, const ModuleSymbols* fallback = nullptr) const;

    const std::string& path() const noexcept { return objectPath; }

private:
    bool readSymbols (const std::string& path, std::uintptr_t base);

    std::string objectPath;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> segments;
    std::vector<Function> functions; // sorted by start
    std::string names;
};

} // namespace tovalin::test
