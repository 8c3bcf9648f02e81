#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace tovalin
{

// The readers of input from outside the program (saved states from hosts,
// preset files from the user's folder), each with the bound that keeps a
// hostile or broken input from exhausting the stack, blocking or eating
// memory. JUCE's XML and JSON parsers recurse once per level of nesting with
// no limit of their own, so nothing deeper than these limits reaches them.

// Our states nest two elements deep.
constexpr int maximumXmlNesting = 64;

// Real presets nest two levels deep.
constexpr int maximumJsonNesting = 64;

// A preset file is a few hundred bytes; the cap keeps a stray huge file from
// stalling construction or eating memory.
constexpr std::int64_t maximumPresetFileSize = 1 << 20;

// The standalone program's settings file holds a few kilobytes.
constexpr std::int64_t maximumSettingsFileSize = 256 * 1024;

// JUCE's XML reader copies an attribute's whole text for each character
// reference in it, and a properties file keeps its values in a list searched
// by comparing names, so both take time that grows with their number times
// the text's length: an outside XML text may hold at most this many '<' and
// '&'. Real settings files hold a few dozen of each; at these bounds a
// settings file of the largest size allowed loads in well under a second.
constexpr int maximumXmlMarkup = 512;
constexpr int maximumXmlReferences = 1024;

// True when the XML document's elements nest no deeper than maximumXmlNesting.
// Also false for anything our states never contain that the parser would read
// in some looser way, so that the count never falls behind the parser's.
bool xmlNestingWithinLimit (const char* text);

// The XML of a saved state in the framing that copyXmlToBinary writes, or
// null when the data holds none or nests too deeply to parse safely.
std::unique_ptr<juce::XmlElement> xmlFromState (const void* data, int sizeInBytes);

// True when the brackets outside strings never nest deeper than maximumJsonNesting.
bool jsonNestingWithinLimit (const char* text);

// The parsed JSON, or a void var when the text nests too deeply.
juce::var parseBoundedJson (const juce::String& text);

// The bytes of a file, or nothing when it is no regular file (after following
// links) of at most maximumSize bytes or cannot be read.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, std::int64_t maximumSize);

// The text of a preset file, or nothing when it is no regular file (after
// following links) of at most maximumPresetFileSize bytes.
std::optional<juce::String> readPresetFile (const juce::File& file);

// The document element of an XML text from outside the program (a file's
// bytes, read as JUCE's parser reads them: up to the first zero byte, after
// an optional UTF-8 byte order mark), when the element has the required tag
// and the text keeps within every bound above: valid UTF-8, starting with
// markup, at most maximumXmlMarkup '<' and maximumXmlReferences '&', nesting
// within maximumXmlNesting. Otherwise null, with what was wrong in `problem`.
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::MemoryBlock& bytes, juce::StringRef requiredTag,
                                                   juce::String& problem);

} // namespace tovalin
