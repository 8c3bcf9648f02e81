#include "standalone/DamagedSettings.h"

#include "processor/BoundedInput.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace tovalin::gui
{
namespace
{
// Why the program cannot use the file, or nothing when it can.
juce::String problemWith (const juce::File& file)
{
    if (file.isDirectory())
        return "it is a folder";

    const auto bytes = readRegularFile (file, maximumSettingsFileSize);

    if (! bytes.has_value())
    {
        if (file.getSize() > maximumSettingsFileSize)
            return "it is larger than " + juce::File::descriptionOfSizeInBytes (maximumSettingsFileSize);

        return "it is not a regular file that can be read";
    }

    juce::String problem;

    if (parseBoundedXml (*bytes, "PROPERTIES", problem) == nullptr)
        return problem;

    return {};
}

juce::String damagedPrefix (const juce::File& settingsFile)
{
    return settingsFile.getFileName() + ".damaged-";
}

// The number of a damaged copy's name, or 0 when the name is not one.
int copyNumber (const juce::File& settingsFile, const juce::File& candidate)
{
    const auto name = candidate.getFileName();
    const auto prefix = damagedPrefix (settingsFile);

    if (! name.startsWith (prefix))
        return 0;

    const auto digits = name.substring (prefix.length());

    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789"))
        return 0;

    return digits.getIntValue();
}

// The damaged copies beside the settings file, oldest (lowest number) first.
std::vector<std::pair<int, juce::File>> damagedCopies (const juce::File& settingsFile)
{
    std::vector<std::pair<int, juce::File>> copies;

    for (const auto& entry : juce::RangedDirectoryIterator (settingsFile.getParentDirectory(), false, "*",
                                                            juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        if (const auto number = copyNumber (settingsFile, entry.getFile()); number > 0)
            copies.emplace_back (number, entry.getFile());

    std::sort (copies.begin(), copies.end());
    return copies;
}
} // namespace

bool setAsideDamagedSettings (const juce::File& settingsFile)
{
    // A link that leads nowhere counts as no file, for JUCE too.
    if (! settingsFile.exists())
        return true;

    if (const auto unreadable = whyRegularFileIsUnreadable (settingsFile); unreadable.isNotEmpty())
    {
        std::fprintf (stderr,
                      "Quillmere Violin: the settings file \"%s\" cannot be read (%s). It is left as it is, and the "
                      "settings of this session are not saved.\n",
                      settingsFile.getFullPathName().toRawUTF8(), unreadable.toRawUTF8());
        return false;
    }

    const auto problem = problemWith (settingsFile);

    if (problem.isEmpty())
        return true;

    auto copies = damagedCopies (settingsFile);
    const auto number = copies.empty() ? 1 : copies.back().first + 1;
    const auto copy = settingsFile.getSiblingFile (damagedPrefix (settingsFile) + juce::String (number));

    // Within one folder a move is a rename: the bytes stay as they are.
    if (number >= 1000000000 || copy.exists() || ! settingsFile.moveFileTo (copy))
    {
        std::fprintf (stderr,
                      "Quillmere Violin: the settings file \"%s\" cannot be used (%s), and it could not be moved "
                      "aside: it is left as it is, and the settings of this session are not saved.\n",
                      settingsFile.getFullPathName().toRawUTF8(), problem.toRawUTF8());
        return false;
    }

    std::fprintf (stderr,
                  "Quillmere Violin: the settings file \"%s\" is damaged (%s). It is kept as \"%s\", and the "
                  "program starts with its default settings.\n",
                  settingsFile.getFullPathName().toRawUTF8(), problem.toRawUTF8(), copy.getFullPathName().toRawUTF8());

    // The oldest copies go; a folder that holds anything is never deleted.
    copies.emplace_back (number, copy);

    for (size_t i = 0; i + maximumDamagedSettingsCopies < copies.size(); ++i)
        copies[i].second.deleteFile();

    return true;
}

} // namespace tovalin::gui
