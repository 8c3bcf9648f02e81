#include "processor/PresetLibrary.h"

#include "QuillmereBinaryData.h"

#include <algorithm>
#include <cerrno>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace tovalin
{

const char* const categoryNames[6] = { "Classic", "Tone", "Character", "Indian", "Fiddle", "Room" };

namespace
{
// Real presets nest two levels deep; the JSON parser recurses once per level
// and has no limit of its own, so anything deeper than this is refused
// before it can exhaust the stack.
constexpr int maximumJsonNesting = 64;

// A preset file is a few hundred bytes; the cap keeps a stray huge file from
// stalling construction or eating memory.
constexpr std::int64_t maximumPresetFileSize = 1 << 20;

std::string asciiLower (std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');

    return text;
}

// True when the brackets outside strings never nest deeper than the limit.
// Strings are delimited the way the parser delimits them (double or single
// quotes, a backslash escaping the next character), so brackets inside a
// string are never counted and a quote inside a string never ends it early.
bool nestingWithinLimit (const char* text)
{
    int depth = 0;
    char quote = 0;

    for (const char* p = text; *p != 0; ++p)
    {
        const char c = *p;

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (*++p == 0)
                    break;
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > maximumJsonNesting)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
        {
            --depth;
        }
    }

    return true;
}

juce::var parseJson (const juce::String& text)
{
    if (! nestingWithinLimit (text.toRawUTF8()))
        return {};

    return juce::JSON::parse (text);
}

// Reads a preset file only when it is a regular file (after following links)
// of at most the size cap. A FIFO or a device could block or never end, so it
// is never opened for reading; the descriptor is checked again after opening
// in case the entry was swapped meanwhile.
std::optional<juce::String> readPresetFile (const juce::File& file)
{
#if JUCE_WINDOWS
    if (! file.existsAsFile() || file.getSize() > maximumPresetFileSize)
        return std::nullopt;

    return file.loadFileAsString();
#else
    const auto path = file.getFullPathName();
    struct stat info;

    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > maximumPresetFileSize)
        return std::nullopt;

    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    juce::MemoryBlock data;
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maximumPresetFileSize;

    if (ok)
    {
        // One byte more than the size found, to notice a file that grows
        // while it is read; such a file is skipped.
        const auto expected = static_cast<size_t> (info.st_size);
        data.setSize (expected + 1);
        size_t total = 0;

        while (total < data.getSize())
        {
            const auto got = ::read (fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);

            if (got == 0)
                break;

            if (got < 0)
            {
                if (errno == EINTR)
                    continue;

                ok = false;
                break;
            }

            total += static_cast<size_t> (got);
        }

        ok = ok && total <= expected;
        data.setSize (total);
    }

    ::close (fd);

    if (! ok)
        return std::nullopt;

    // Same decoding as juce::File::loadFileAsString (UTF-8, or UTF-16 with a byte order mark).
    return juce::String::createStringFromData (data.getData(), static_cast<int> (data.getSize()));
#endif
}

juce::String factoryBankText()
{
    int size = 0;
    const char* data = QuillmereBinaryData::getNamedResource ("factory_json", size);

    if (data == nullptr || size <= 0 || data[0] == 0)
        return {};

    return juce::String::fromUTF8 (data, size);
}
} // namespace

std::string presetKey (const Preset& preset)
{
    return (preset.isUser ? "user/" : "factory/") + preset.name;
}

bool presetNameLess (const Preset& a, const Preset& b)
{
    const auto x = asciiLower (a.name);
    const auto y = asciiLower (b.name);
    const auto common = std::min (x.size(), y.size());

    for (size_t i = 0; i < common; ++i)
    {
        const auto cx = static_cast<unsigned char> (x[i]);
        const auto cy = static_cast<unsigned char> (y[i]);

        if (cx != cy)
            return cx < cy;
    }

    return x.size() < y.size();
}

std::optional<Preset> presetFromVar (const juce::var& value)
{
    auto* object = value.getDynamicObject();

    if (object == nullptr)
        return std::nullopt;

    const auto& properties = object->getProperties();
    Preset preset;

    // Only a string or a number names a preset: any other value would turn
    // into placeholder text such as "Object 0x..." when read as text.
    const auto& name = properties["name"];

    if (name.isString() || name.isInt() || name.isInt64() || name.isDouble())
        preset.name = name.toString().trim().toStdString();

    const auto& categoryValue = properties["category"];
    const auto category = asciiLower (categoryValue.isString() ? categoryValue.toString().toStdString() : std::string());
    int categoryIndex = -1;

    if (category == "raga")
    {
        categoryIndex = 3;
    }
    else
    {
        for (int i = 0; i < 6 && categoryIndex < 0; ++i)
            if (category == asciiLower (categoryNames[i]))
                categoryIndex = i;
    }

    if (categoryIndex < 0 || preset.name.empty())
        return std::nullopt;

    preset.category = categoryIndex;

    if (const auto* tags = properties["tags"].getArray())
        for (const auto& tag : *tags)
            if (tag.isString())
                preset.tags.push_back (tag.toString().toStdString());

    if (auto* params = properties["params"].getDynamicObject())
    {
        for (const auto& member : params->getProperties())
        {
            const auto& v = member.value;

            if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
                preset.params[member.name.toString().toStdString()] = static_cast<float> (static_cast<double> (v));
        }
    }

    preset.isUser = false;
    return preset;
}

void PresetLibrary::load()
{
    factory.clear();

    const auto bankRoot = parseJson (factoryBankText());
    const auto bankList = bankRoot.getProperty ("presets", {});

    if (const auto* bank = bankList.getArray())
    {
        for (const auto& entry : *bank)
        {
            auto preset = presetFromVar (entry);

            if (preset && std::find (preset->tags.begin(), preset->tags.end(), "experimental") == preset->tags.end())
                factory.push_back (std::move (*preset));
        }
    }

    user.clear();

    const auto files = root.getChildFile ("Presets").findChildFiles (juce::File::findFiles, false, "*.violinpreset");

    for (const auto& file : files)
    {
        // The directory listing folds case on every platform; the file
        // system's own rule decides here.
        if (! file.getFileName().matchesWildcard ("*.violinpreset", ! juce::File::areFileNamesCaseSensitive()))
            continue;

        const auto text = readPresetFile (file);

        if (! text)
            continue;

        if (auto preset = presetFromVar (parseJson (*text)))
        {
            preset->isUser = true;
            user.push_back (std::move (*preset));
        }
    }

    std::sort (user.begin(), user.end(), presetNameLess);
}

const Preset* PresetLibrary::findPreset (const std::string& key) const
{
    for (const auto* list : { &factory, &user })
        for (const auto& preset : *list)
            if (presetKey (preset) == key)
                return &preset;

    return nullptr;
}

} // namespace tovalin
