#include "editor/PresetMenu.h"

namespace tovalin::gui
{

PresetMenuContents buildPresetMenu (const PresetLibrary& library, const std::string& currentKey)
{
    PresetMenuContents contents;

    const auto addPresetItem = [&] (const Preset& preset)
    {
        contents.keys.push_back (presetKey (preset));
        contents.menu.addItem ((int) contents.keys.size(), juce::String (juce::CharPointer_UTF8 (preset.name.c_str())),
                               true, contents.keys.back() == currentKey);
    };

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
