#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace tovalin::gui
{

// The standalone program's settings: the values in memory, read from and
// written to one file in JUCE's properties XML form, so that files written by
// JUCE's own PropertiesFile read back unchanged and the other way round.
//
// Unlike JUCE's PropertiesFile, a save never leaves a cut file: the text goes
// to a temporary file beside the settings, every write and the flush are
// checked, the file is synced and renamed over the old one only when
// complete; on any failure the old file stays as it was. A save also says why
// it failed, and nothing is ever saved behind the owner's back: the owner
// saves at quit, and a save that follows a change by a few seconds reports
// its outcome through onDelayedSave.
// Makes the folder of a settings file when it is missing: why it cannot be,
// naming the folder, when it cannot.
juce::Result makeSettingsFolder (const juce::File& settingsFile);

class SettingsFile : public juce::PropertySet,
                     private juce::Timer
{
public:
    SettingsFile (const juce::File& file, int millisecondsBeforeSaving);

    // Saves nothing: what still needs saving is the owner's to save or lose.
    ~SettingsFile() override;

    const juce::File& getFile() const noexcept { return file; }

    // Reads the file's values; a missing file gives none. Only for a file
    // already found sound (see DamagedSettings.h); false when it cannot be
    // read after all, leaving the values as they were.
    bool load();

    // From now on every save fails with this reason, and the file is never
    // written: for a session that does not hold the settings' lock.
    void neverWrite (const juce::String& reason);

    // Whether a save could put a new file in place now: the folder exists or
    // can be made, and takes a temporary file beside the settings.
    juce::Result checkWritable() const;

    juce::Result save();
    juce::Result saveIfNeeded();
    bool needsToBeSaved() const;

    // Called on the message thread with the outcome of each save made a few
    // seconds after a change.
    std::function<void (const juce::Result&)> onDelayedSave;

    // The file's text for these values, as JUCE's PropertiesFile writes it.
    static juce::String toXmlText (const juce::StringPairArray& values);

protected:
    void propertyChanged() override;

private:
    void timerCallback() override;

    juce::File file;
    int delay;
    bool needsWriting = false;
    juce::String writingRefused;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsFile)
};

} // namespace tovalin::gui
