#pragma once

#include <juce_core/juce_core.h>

namespace tovalin::gui
{

// The settings file is looked at before JUCE reads it, because JUCE's reader
// has no bounds of its own: a hostile or broken file could crash every start
// or stall it for minutes, and one it cannot parse would be silently
// overwritten at the next quit, taking the audio set-up, the window and the
// instrument's state with it. A file that is not sound is moved aside under
// the name "<settings file>.damaged-<n>" with its bytes untouched (only the
// newest few such copies are kept), the program says so on stderr, and it
// starts with default settings.
//
// A file that cannot be opened for reading (no permission) is not damaged:
// the program says that it cannot be read and leaves it where it is.
//
// Returns whether the settings file may be read and written: true when it is
// absent or sound, or was damaged and has been moved aside; false when a
// damaged file could not be moved, or the file cannot be read, so that this
// session must neither read it nor overwrite it.
bool setAsideDamagedSettings (const juce::File& settingsFile);

// How many damaged copies are kept beside the settings file.
constexpr int maximumDamagedSettingsCopies = 5;

} // namespace tovalin::gui
