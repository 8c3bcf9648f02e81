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

// A saved state is a few kilobytes: its parameters and a preset key.
constexpr int maximumStateTextSize = 1 << 20;

// Every attribute name goes into JUCE's global string pool, whose insertions
// slow down as it grows: 65,536 names parse in about a third of a second,
// 150,000 take seconds. Our states hold fewer than a hundred.
constexpr int maximumXmlAttributes = 1 << 16;

// JUCE's parser builds a quoted value by appending to it, copying the whole
// value so far at each character reference and at each run of text before
// one: a long value full of references costs seconds. This bounds the bytes
// those copies add up to (measured: under a tenth of a second); a preset key
// with a few references costs a few kilobytes.
constexpr std::int64_t maximumXmlValueCopying = std::int64_t (1) << 28;

// Real presets nest two levels deep.
constexpr int maximumJsonNesting = 64;

// A preset file is a few hundred bytes; the cap keeps a stray huge file from
// stalling construction or eating memory.
constexpr std::int64_t maximumPresetFileSize = 1 << 20;

// A real preset holds a few dozen keys: at most one per parameter, and its
// name, category, tags and description. JUCE's JSON objects find each new key
// by searching all earlier ones, and each new key name enters a process-wide
// sorted pool, so the cost of parsing grows with the square of the keys (a
// megabyte of them takes half a minute). A file with more keys than this is
// skipped before it is parsed.
constexpr int maximumPresetKeys = 256;

// What reading the user's preset folder may cost as a whole, so that a host
// scanning plug-ins or creating an instance never waits long, whatever lies
// there: the directory entries looked at, the files read, and the bytes and
// keys of all of them together. Each is many times what a large real
// collection needs.
constexpr int maximumPresetFolderEntries = 10000;
constexpr int maximumPresetFiles = 1000;
constexpr std::int64_t maximumPresetFolderBytes = 4 << 20;
constexpr int maximumPresetFolderKeys = 16384;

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

// True when the bytes are well-formed UTF-8: no stray continuation byte, no
// sequence cut short, overlong, beyond U+10FFFF or encoding a surrogate. JUCE
// steps over a multi-byte character by its first byte alone, so a text that
// ends in a lead byte makes its parser read past the end.
bool isValidUtf8 (const char* data, size_t size);

// True when the XML document stays within the bounds above: its elements nest
// no deeper than maximumXmlNesting, it holds at most maximumXmlAttributes
// attributes and its quoted values cost the parser at most
// maximumXmlValueCopying. Also false for anything our states never contain
// that the parser would read in some looser way, so that the counts never
// fall behind the parser's.
bool xmlWithinLimits (const char* text);

// The XML of a saved state in the framing that copyXmlToBinary writes, or
// null when the data holds none, its text is longer than
// maximumStateTextSize or no valid UTF-8, or it is beyond the XML bounds.
std::unique_ptr<juce::XmlElement> xmlFromState (const void* data, int sizeInBytes);

// True when the brackets outside strings never nest deeper than maximumJsonNesting.
bool jsonNestingWithinLimit (const char* text);

// The parsed JSON, or a void var when the text nests too deeply.
juce::var parseBoundedJson (const juce::String& text);

// The number of object members the parser would read from the text, or more:
// the colons outside strings, with strings delimited as the parser delimits them.
int jsonMemberCount (const char* text);

// The bytes of a file, or nothing when it is no regular file (after following
// links) of at most maximumSize bytes or cannot be read.
std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, std::int64_t maximumSize);

// Why a regular file (after following links) cannot be opened for reading,
// such as "Permission denied", or nothing when it can or is no regular file.
// Opened without blocking, so a file swapped for a pipe cannot stall it.
juce::String whyRegularFileIsUnreadable (const juce::File& file);

// The text of a preset file, or nothing when it is no regular file (after
// following links) of at most maximumSize bytes.
std::optional<juce::String> readPresetFile (const juce::File& file, std::int64_t maximumSize = maximumPresetFileSize);

// The document element of an XML text from outside the program (a file's
// bytes, read as JUCE's parser reads them: up to the first zero byte, after
// an optional UTF-8 byte order mark), when the element has the required tag
// and the text keeps within every bound above: valid UTF-8, starting with
// markup, at most maximumXmlMarkup '<' and maximumXmlReferences '&', and
// within the bounds of xmlWithinLimits. Otherwise null, with what was wrong in `problem`.
std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::MemoryBlock& bytes, juce::StringRef requiredTag,
                                                   juce::String& problem);

} // namespace tovalin
