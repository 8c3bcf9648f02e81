/*
 * Names code addresses in this process by reading an ELF64 object's full symbol table from disk.
 * `load` and `loadMainProgram` use `dl_iterate_phdr` to find the object, keep its loadable
 * segments as address ranges and pass its load base to `readSymbols`. `readSymbols` collects
 * defined function symbols as run-time ranges with names packed into one string and sorts them by
 * start. `find` then binary-searches those ranges. `describe` falls back to another instance, then
 * to the dynamic linker's symbols, and last to a bare "?".
 */
#include "ModuleSymbols.h"

#include <algorithm>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <iterator>
#include <link.h>

namespace tovalin::test
{
namespace
{
// Used both as the query (main program or path suffix) and as the result the callback fills in.
struct LoadedObject
{
    bool mainProgram = false;
    std::string suffix;
    std::string path;
    std::uintptr_t base = 0;
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> segments;
};

// Returning 0 continues the iteration and 1 stops it; `dl_iterate_phdr` returns the last callback
// value, so 0 means nothing matched.
int findLoadedObject (dl_phdr_info* info, size_t, void* data)
{
    auto& wanted = *static_cast<LoadedObject*> (data);
    const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";

    // The program itself is the object without a name.
    if (wanted.mainProgram ? ! name.empty()
                           : (name.size() < wanted.suffix.size()
                              || name.compare (name.size() - wanted.suffix.size(), wanted.suffix.size(), wanted.suffix) != 0))
        return 0;

    // The main program's entry has an empty name, so its file is read through `/proc/self/exe`.
    wanted.path = wanted.mainProgram ? "/proc/self/exe" : name;
    wanted.base = info->dlpi_addr;

    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const auto& header = info->dlpi_phdr[i];

        // Only `PT_LOAD` segments occupy memory; each range is base plus virtual address, for
        // `p_memsz` bytes.
        if (header.p_type == PT_LOAD)
            wanted.segments.emplace_back (info->dlpi_addr + header.p_vaddr,
                                          info->dlpi_addr + header.p_vaddr + header.p_memsz);
    }

    return 1;
}

std::string demangle (const char* mangled)
{
    int status = 0;
    // Returns a malloc'd string, or null for names that are not mangled, such as C symbols; those
    // come back as given.
    char* readable = abi::__cxa_demangle (mangled, nullptr, nullptr, &status);

    if (readable == nullptr)
        return mangled;

    std::string result (readable);
    std::free (readable);
    return result;
}
} // namespace

bool ModuleSymbols::load (const std::string& fileSuffix)
{
    LoadedObject object;
    object.suffix = fileSuffix;

    // Fails when no object matched or the match had no loadable segments.
    if (dl_iterate_phdr (findLoadedObject, &object) == 0 || object.segments.empty())
        return false;

    segments = object.segments;
    return readSymbols (object.path, object.base);
}

bool ModuleSymbols::loadMainProgram()
{
    LoadedObject object;
    object.mainProgram = true;

    if (dl_iterate_phdr (findLoadedObject, &object) == 0 || object.segments.empty())
        return false;

    segments = object.segments;
    return readSymbols (object.path, object.base);
}

bool ModuleSymbols::loadFile (const std::string& path)
{
    // With no segments, `contains` is false for every address, and base 0 leaves addresses as the
    // file's own values.
    segments.clear();
    return readSymbols (path, 0);
}

bool ModuleSymbols::readSymbols (const std::string& path, std::uintptr_t base)
{
    std::ifstream file (path, std::ios::binary);
    const std::vector<char> bytes ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());

    // Only 64-bit ELF files are read; anything shorter than a header or without the magic fails.
    if (bytes.size() < sizeof (Elf64_Ehdr) || std::memcmp (bytes.data(), ELFMAG, SELFMAG) != 0
        || bytes[EI_CLASS] != ELFCLASS64)
        return false;

    const auto& header = *reinterpret_cast<const Elf64_Ehdr*> (bytes.data());

    if (header.e_shoff == 0 || header.e_shoff + header.e_shnum * sizeof (Elf64_Shdr) > bytes.size())
        return false;

    const auto* sections = reinterpret_cast<const Elf64_Shdr*> (bytes.data() + header.e_shoff);

    // The full symbol table names the hidden functions too; the dynamic one
    // names only the few exported entry points.
    const Elf64_Shdr* symbolTable = nullptr;

    // Stripped files have no `SHT_SYMTAB` section and fail below.
    for (int i = 0; i < header.e_shnum; ++i)
        if (sections[i].sh_type == SHT_SYMTAB)
            symbolTable = &sections[i];

    // `sh_link` of a symbol table is the index of its string table.
    if (symbolTable == nullptr || symbolTable->sh_link >= header.e_shnum)
        return false;

    const auto& stringTable = sections[symbolTable->sh_link];

    if (symbolTable->sh_offset + symbolTable->sh_size > bytes.size()
        || stringTable.sh_offset + stringTable.sh_size > bytes.size())
        return false;

    const auto* symbols = reinterpret_cast<const Elf64_Sym*> (bytes.data() + symbolTable->sh_offset);
    const auto count = symbolTable->sh_size / sizeof (Elf64_Sym);
    const char* strings = bytes.data() + stringTable.sh_offset;

    objectPath = path;
    functions.clear();
    names.clear();

    for (size_t i = 0; i < count; ++i)
    {
        const auto& symbol = symbols[i];

        // Keeps only defined functions with a size and a name inside the string table.
        if (ELF64_ST_TYPE (symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF || symbol.st_size == 0
            || symbol.st_name >= stringTable.sh_size)
            continue;

        Function function;
        // Base 0x7f0000000000, value 0x1200 and size 0x40 give the range [0x7f0000001200,
        // 0x7f0000001240).
        function.start = base + symbol.st_value;
        function.end = function.start + symbol.st_size;
        // Offsets rather than pointers, because `names` grows and may reallocate.
        function.nameOffset = static_cast<std::uint32_t> (names.size());
        names.append (strings + symbol.st_name);
        names.push_back ('\0');
        functions.push_back (function);
    }

    // The binary search in `find` relies on this order.
    std::sort (functions.begin(), functions.end(),
               [] (const Function& a, const Function& b) { return a.start < b.start; });

    return ! functions.empty();
}

int ModuleSymbols::tagFunctions (std::uint8_t tag, const std::vector<std::string>& manglingPrefixes)
{
    int marked = 0;

    for (auto& function : functions)
    {
        const char* name = names.c_str() + function.nameOffset;

        for (const auto& prefix : manglingPrefixes)
        {
            if (std::strncmp (name, prefix.c_str(), prefix.size()) == 0)
            {
                // Tags are OR-ed, so a function can carry several. The break counts a function
                // once even when several prefixes match.
                function.tags |= tag;
                ++marked;
                break;
            }
        }
    }

    return marked;
}

bool ModuleSymbols::contains (const void* address) const noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t> (address);

    // Checks segments rather than function ranges, so code without a symbol still belongs to the
    // object.
    for (const auto& segment : segments)
        if (a >= segment.first && a < segment.second)
            return true;

    return false;
}

const ModuleSymbols::Function* ModuleSymbols::find (const void* address) const noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t> (address);

    // The last function starting at or before the address.
    size_t low = 0, high = functions.size();

    while (low < high)
    {
        const size_t middle = (low + high) / 2;

        if (functions[middle].start <= a)
            low = middle + 1;
        else
            high = middle;
    }

    if (low == 0)
        return nullptr;

    const auto& candidate = functions[low - 1];
    return a < candidate.end ? &candidate : nullptr;
}

std::string ModuleSymbols::describe (const void* address, const ModuleSymbols* fallback) const
{
    if (const auto* function = find (address))
        return demangle (names.c_str() + function->nameOffset);

    if (fallback != nullptr)
        if (const auto* function = fallback->find (address))
            return demangle (fallback->names.c_str() + function->nameOffset) + "  [host]";

    // Zero-initialised so that the file-name check below sees null when `dladdr` fails.
    Dl_info info {};

    if (dladdr (address, &info) != 0 && info.dli_sname != nullptr)
        return demangle (info.dli_sname) + "  [" + (info.dli_fname != nullptr ? info.dli_fname : "?") + "]";

    if (info.dli_fname != nullptr)
        return std::string ("?  [") + info.dli_fname + "]";

    return "?";
}

} // namespace tovalin::test
