#include "processor/PresetLibrary.h"

#include "QuillmereBinaryData.h"
#include "processor/BoundedInput.h"

#include <algorithm>
#include <cstring>

namespace tovalin
{

const char* const categoryNames[6] = { "Classic", "Tone", "Character", "Indian", "Fiddle", "Room" };

namespace
{
std::string asciiLower (std::string text)
{
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');

    return text;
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
    {
        const auto text = name.toString().trim();

        if (text.length() <= maximumPresetNameLength)
            preset.name = text.toStdString();
    }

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

    const auto bankRoot = parseBoundedJson (factoryBankText());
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

    // No data folder means no user presets: an empty root would otherwise
    // name "/Presets" at the top of the file system, a folder nobody chose.
    if (root == juce::File())
        return;

    // The folder is outside input, so the work of reading it is bounded as a
    // whole (BoundedInput.h). The files are read in name order, so that the
    // same ones are read each time when the bounds leave some out.
    std::vector<juce::File> files;
    int entries = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (root.getChildFile ("Presets"), false, "*",
                                                             juce::File::findFilesAndDirectories))
    {
        if (++entries > maximumPresetFolderEntries)
            break;

        // The file system's own rule for the case of names decides.
        if (! entry.isDirectory()
            && entry.getFile().getFileName().matchesWildcard ("*.violinpreset", ! juce::File::areFileNamesCaseSensitive()))
            files.push_back (entry.getFile());
    }

    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

    int filesLeft = maximumPresetFiles;
    auto bytesLeft = maximumPresetFolderBytes;
    int keysLeft = maximumPresetFolderKeys;

    for (const auto& file : files)
    {
        if (filesLeft-- == 0 || bytesLeft <= 0)
            break;

        // A file too large for what is left is skipped; a smaller one after it may still fit.
        const auto text = readPresetFile (file, std::min (maximumPresetFileSize, bytesLeft));

        if (! text)
            continue;

        const char* utf8 = text->toRawUTF8();
        bytesLeft -= static_cast<std::int64_t> (std::strlen (utf8));
        const int keys = jsonMemberCount (utf8);

        if (keys > maximumPresetKeys || keys > keysLeft)
            continue;

        keysLeft -= keys;

        if (auto preset = presetFromVar (parseBoundedJson (*text)))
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
