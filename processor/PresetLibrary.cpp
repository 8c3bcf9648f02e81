#include "processor/PresetLibrary.h"

namespace tovalin
{

const char* const categoryNames[6] = { "Classic", "Tone", "Character", "Indian", "Fiddle", "Room" };

std::string presetKey (const Preset& preset)
{
    return (preset.isUser ? "user/" : "factory/") + preset.name;
}

bool presetNameLess (const Preset&, const Preset&) { return false; }

std::optional<Preset> presetFromVar (const juce::var&) { return std::nullopt; }

void PresetLibrary::load()
{
    factory.clear();
    user.clear();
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
