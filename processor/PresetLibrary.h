#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovalin
{

// The six preset categories, in menu order (index = Preset::category).
extern const char* const categoryNames[6];

// One preset: name, category, tags and the values it sets, each in its
// parameter's own units (a choice as its item index).
struct Preset
{
    std::string name;
    int category = 0;
    std::vector<std::string> tags;
    std::map<std::string, float> params;
    bool isUser = false;
};

// "factory/" or "user/" followed by the preset's name.
std::string presetKey (const Preset& preset);

// Case-insensitive (ASCII) byte order of the names; shorter first on a tie.
bool presetNameLess (const Preset& a, const Preset& b);

// The longest name a preset may have, in characters. The name becomes the
// preset's key, which every saved state carries (with each '&' and each
// character beyond ASCII written as a reference): a longer name could make a
// state that costs more to read back than a state may, and the whole state
// would then be refused. No menu shows more of a name than this.
constexpr int maximumPresetNameLength = 256;

// The longest key a listed preset can have: "factory/" and the longest name.
// A key restored from a saved state is held to the same length, so that what
// a state brings in saves again into a state that loads.
constexpr int maximumPresetKeyLength = 8 + maximumPresetNameLength;

// Parses one preset object; empty when the value is not an acceptable preset
// (among others, when its name is longer than maximumPresetNameLength).
std::optional<Preset> presetFromVar (const juce::var& value);

// The factory presets embedded in the program and the user presets read from
// the "Presets" folder of the user data folder, when there is one.
class PresetLibrary
{
public:
    juce::File root; // the user data folder; none (juce::File()): no user presets
    std::vector<Preset> factory;
    std::vector<Preset> user;

    // Clears and refills both lists. Never fails; bad files are skipped.
    void load();

    // The first preset (factory, then user) whose key equals the given one, or null.
    const Preset* findPreset (const std::string& key) const;
};

} // namespace tovalin
