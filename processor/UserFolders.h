#pragma once

#include <juce_core/juce_core.h>

namespace tovalin
{

// The user's application-data directory, below which the instrument keeps its
// user data folder and the standalone program its settings. On Linux and BSD
// it is $XDG_CONFIG_HOME when that holds an absolute path, as the XDG base
// directory rules have it (JUCE itself reads only ~/.config/user-dirs.dirs);
// otherwise, and elsewhere, JUCE's own choice (~/.config on Linux).
juce::File userApplicationDataDirectory();

// The instrument's user data folder, "Quillmere Audio/Quillmere Violin" in the
// user's application-data directory: its "Presets" folder holds the user's
// presets.
juce::File instrumentDataFolder();

} // namespace tovalin
