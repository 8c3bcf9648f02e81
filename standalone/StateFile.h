#pragma once

#include "processor/BoundedInput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>

namespace juce
{
class StandalonePluginHolder;
}

namespace tovalin::gui
{

// The Options menu's "Save current state..." and "Load a saved state...": the
// instrument's whole state in a file of the user's choice.
//
// A file is loaded only when it can be a saved state: a regular file (never a
// device or a pipe, which could block or never end) of at most the size of
// the largest state a host may hand over, read without blocking, whose bytes
// the processor then accepts with the same checks as a host's state. A state
// is saved in one piece (see AtomicFileWriter.h): a save that fails leaves
// any file that was there as it was. Either way a failure is said in the
// window, with the file and the reason, and the instrument keeps its state.

// The largest file that can hold a saved state: the state's text and JUCE's
// framing around it.
constexpr std::int64_t maximumStateFileSize = std::int64_t (maximumStateTextSize) + 9;

// Reads the state in the file into the processor; on failure the processor
// is untouched and the result says why, naming the file.
juce::Result loadStateFromFile (juce::AudioProcessor& processor, const juce::File& file);

// Writes the processor's state over the file; on failure the file is as it
// was and the result says why, naming the file.
juce::Result saveStateToFile (juce::AudioProcessor& processor, const juce::File& file);

// Ask for a file (remembered as the settings' "lastStateFile") and load or
// save it, showing a message box when that fails.
void askUserToLoadState (juce::StandalonePluginHolder& holder);
void askUserToSaveState (juce::StandalonePluginHolder& holder);

} // namespace tovalin::gui
