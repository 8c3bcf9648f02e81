/*
 * Turns preset names into menu text and fills the preset popup. displayedPresetName folds control
 * characters into spaces and trims the name. If the name is then too wide, it binary-searches the
 * longest start that fits before an ellipsis. buildPresetMenu lists factory presets by category,
 * then user presets, numbering items from 1 against a parallel list of keys.
 */
#include "editor/PresetMenu.h"

#include "editor/Fonts.h"

#include <vector>

namespace tovalin::gui
{
namespace
{
// C0 controls, DEL and the C1 range, plus the Unicode line and paragraph separators.
bool isControlCharacter (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

// Works on its own copy: it keeps the first count characters, adds a terminating zero and reads
// the buffer as UTF-32.
juce::String fromCharacters (std::vector<juce::juce_wchar> characters, size_t count)
{
    characters.resize (count);
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<juce::CharPointer_UTF32::CharType*> (characters.data())));
}
} // namespace

juce::String displayedPresetName (const juce::String& name, const juce::Font& font, float maximumWidth)
{
    // Far more characters than any width shows are never looked at: a name
    // may be a megabyte of text.
    constexpr size_t maximumCharacters = 256;
    std::vector<juce::juce_wchar> characters;
    bool cut = false;
    bool afterControl = false;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        // Characters merged away don't count toward the limit, so more than 256 characters of the
        // name may be read.
        if (characters.size() == maximumCharacters)
        {
            cut = true;
            break;
        }

        auto c = p.getAndAdvance();
        const bool control = isControlCharacter (c);

        // The control characters and the spaces next to them become one space.
        if (control || c == ' ')
        {
            // A space after a plain space stays, so "a  b" keeps both spaces, but controls and the
            // spaces around them fold: "a \n\n b" becomes "a b".
            const bool merge = ! characters.empty() && characters.back() == ' ' && (control || afterControl);
            afterControl = control || (afterControl && c == ' ');

            if (merge)
            {
                continue;
            }

            c = ' ';
        }
        else
        {
            afterControl = false;
        }

        characters.push_back (c);
    }

    while (! characters.empty() && characters.back() == ' ')
        characters.pop_back();

    size_t first = 0;
    while (first < characters.size() && characters[first] == ' ')
        ++first;

    characters.erase (characters.begin(), characters.begin() + (std::ptrdiff_t) first);

    const auto whole = fromCharacters (characters, characters.size());

    if (! cut && font.getStringWidthFloat (whole) <= maximumWidth)
        return whole;

    // The longest start of the name that fits with the ellipsis after it.
    const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
    const auto shortened = [&] (size_t count) { return fromCharacters (characters, count).trimEnd() + ellipsis; };
    size_t fits = 0;
    // fits is a count taken to fit (0 counts even if the ellipsis alone is too wide) and tooLong
    // is one that doesn't. With 10 characters the first probe is 5, and the gap halves until the
    // two are adjacent.
    size_t tooLong = characters.size() + 1;

    while (tooLong - fits > 1)
    {
        const auto middle = fits + (tooLong - fits) / 2;

        if (font.getStringWidthFloat (shortened (middle)) <= maximumWidth)
            fits = middle;
        else
            tooLong = middle;
    }

    return shortened (fits);
}

PresetMenuContents buildPresetMenu (const PresetLibrary& library, const std::string& currentKey)
{
    PresetMenuContents contents;
    const auto itemFont = font (14.0f, 2);

    const auto addPresetItem = [&] (const Preset& preset)
    {
        contents.keys.push_back (presetKey (preset));
        // The id is the key count after the push, so items start at 1 and 0 stays free for a
        // dismissed menu.
        contents.menu.addItem ((int) contents.keys.size(),
                               displayedPresetName (juce::String (juce::CharPointer_UTF8 (preset.name.c_str())), itemFont,
                                                    presetMenuNameWidth),
                               true, contents.keys.back() == currentKey);
    };

    // Each category scans all factory presets and adds its header only when it finds one, so empty
    // categories get no section.
    for (int category = 0; category < (int) std::size (categoryNames); ++category)
    {
        bool headerAdded = false;

        for (const auto& preset : library.factory)
        {
            if (preset.category != category)
                continue;

            if (! headerAdded)
            {
                contents.menu.addSectionHeader (categoryNames[category]);
                headerAdded = true;
            }

            addPresetItem (preset);
        }
    }

    if (! library.user.empty())
    {
        contents.menu.addSectionHeader ("User");

        for (const auto& preset : library.user)
            addPresetItem (preset);
    }

    return contents;
}

} // namespace tovalin::gui
