/*
 * Holds the standalone settings in memory and moves them to and from one XML file. load fills the
 * property set from a bounded read of the file, toXmlText builds the same form back, and save
 * writes it with replaceFileAtomically. propertyChanged marks the values unsaved and restarts the
 * timer, whose callback saves and passes the result to onDelayedSave. needsWriting and
 * writingRefused are read and changed under the property set's lock.
 */
#include "standalone/SettingsFile.h"

#include "processor/AtomicFileWriter.h"
#include "processor/BoundedInput.h"
#include "processor/FileProblemText.h"

namespace tovalin::gui
{
namespace
{
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";
} // namespace

juce::Result makeSettingsFolder (const juce::File& file)
{
    const auto folder = file.getParentDirectory();

    // Checked before createDirectory, so that a file standing where the folder should be is named
    // as such.
    if (folder.exists() && ! folder.isDirectory())
        return juce::Result::fail ("the settings folder " + quotedPath (folder) + " is a file, not a folder");

    if (const auto made = folder.createDirectory(); made.failed())
        return juce::Result::fail ("the settings folder " + quotedPath (folder) + " cannot be made: " + made.getErrorMessage());

    return juce::Result::ok();
}

SettingsFile::SettingsFile (const juce::File& fileToUse, int millisecondsBeforeSaving)
    : file (fileToUse), delay (millisecondsBeforeSaving)
{
}

SettingsFile::~SettingsFile()
{
    stopTimer();
}

bool SettingsFile::load()
{
    // A missing file is no failure: the session starts without values.
    if (! file.exists())
        return true;

    const auto bytes = readRegularFile (file, maximumSettingsFileSize);

    if (! bytes.has_value())
        return false;

    juce::String problem;
    const auto xml = parseBoundedXml (*bytes, fileTag, problem);

    if (xml == nullptr)
        return false;

    // The lock is taken only once the parse has succeeded, and values are only set, never cleared,
    // so keys absent from the file keep their current values.
    const juce::ScopedLock sl (getLock());

    // As JUCE's PropertiesFile reads them: a value held as an element is kept
    // as that element's text.
    for (auto* element : xml->getChildWithTagNameIterator (valueTag))
    {
        const auto name = element->getStringAttribute (nameAttribute);

        // Elements without a name are skipped; a repeated name keeps the last value read.
        if (name.isNotEmpty())
            getAllProperties().set (name, element->getFirstChildElement() != nullptr
                                              ? element->getFirstChildElement()->toString (
                                                    juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                              : element->getStringAttribute (valueAttribute));
    }

    return true;
}

void SettingsFile::neverWrite (const juce::String& reason)
{
    const juce::ScopedLock sl (getLock());
    writingRefused = reason;
}

juce::Result SettingsFile::checkWritable() const
{
    {
        // Held only for the refusal check; making the folder and opening the probe run without the
        // lock.
        const juce::ScopedLock sl (getLock());

        if (writingRefused.isNotEmpty())
            return juce::Result::fail (writingRefused);
    }

    if (const auto folder = makeSettingsFolder (file); folder.failed())
        return folder;

    // A temporary file that is never committed: the writer removes it.
    AtomicFileWriter probe (file);
    return probe.open();
}

juce::String SettingsFile::toXmlText (const juce::StringPairArray& values)
{
    juce::XmlElement document (fileTag);

    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement (valueTag);
        // Keys and values share index i, so each element pairs the right name and value.
        element->setAttribute (nameAttribute, values.getAllKeys()[i]);

        // A value that reads as XML is kept as an element, as JUCE keeps it.
        if (auto child = juce::parseXML (values.getAllValues()[i]))
            element->addChildElement (child.release());
        else
            element->setAttribute (valueAttribute, values.getAllValues()[i]);
    }

    return document.toString();
}

juce::Result SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    // A delayed save still pending would only repeat this one.
    stopTimer();

    if (writingRefused.isNotEmpty())
        return juce::Result::fail (writingRefused);

    if (const auto folder = makeSettingsFolder (file); folder.failed())
        return folder;

    const auto text = toXmlText (getAllProperties());
    const auto result = replaceFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8());

    // On failure needsWriting stays true, so a later saveIfNeeded tries again.
    if (result.wasOk())
        needsWriting = false;

    return result;
}

juce::Result SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    // The lock is re-entrant, so save can take it again inside this one.
    return needsWriting ? save() : juce::Result::ok();
}

bool SettingsFile::needsToBeSaved() const
{
    const juce::ScopedLock sl (getLock());
    return needsWriting;
}

void SettingsFile::propertyChanged()
{
    const juce::ScopedLock sl (getLock());
    needsWriting = true;

    // Each change restarts the timer: with 3000 ms and changes one second apart, the save comes 3
    // s after the last change; a delay of zero or less never starts the timer.
    if (delay > 0)
        startTimer (delay);
}

void SettingsFile::timerCallback()
{
    // The timer serves once per change; saveIfNeeded writes nothing if a save already ran since.
    stopTimer();
    const auto result = saveIfNeeded();

    if (onDelayedSave)
        onDelayedSave (result);
}

} // namespace tovalin::gui
