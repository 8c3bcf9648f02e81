#include "processor/BoundedInput.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>

#if ! JUCE_WINDOWS
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace tovalin
{
namespace
{
bool isXmlNameChar (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isXmlSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool startsWith (const char* text, const char* prefix)
{
    return std::strncmp (text, prefix, std::strlen (prefix)) == 0;
}

// Length of the character reference at text ('&' included), or 0 when it is
// not one of the plain forms: only those are consumed by the parser exactly up
// to their ';', so only those keep this scan in step with it.
size_t entityLength (const char* text)
{
    for (const char* name : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        if (startsWith (text, name))
            return std::strlen (name);

    if (text[1] != '#')
        return 0;

    const bool hex = text[2] == 'x' || text[2] == 'X';
    const size_t first = hex ? 3 : 2;
    const size_t maximumDigits = hex ? 8 : 12;
    size_t i = first;

    while (hex ? std::isxdigit (static_cast<unsigned char> (text[i])) != 0 : (text[i] >= '0' && text[i] <= '9'))
        ++i;

    if (i == first || i - first > maximumDigits || text[i] != ';')
        return 0;

    return i + 1;
}

// Steps past the character reference at p; false when it is not one of the
// plain forms.
bool skipReference (const char*& p)
{
    const auto length = entityLength (p);
    p += length;
    return length != 0;
}

// Steps past the comment, processing instruction or CDATA section at p, whose
// opening is openLength characters long; false when it never closes.
bool skipPast (const char*& p, size_t openLength, const char* close)
{
    const char* end = std::strstr (p + openLength, close);

    if (end == nullptr)
        return false;

    p = end + std::strlen (close);
    return true;
}

// What a document has used of the bounds so far.
struct XmlCounts
{
    int depth = 0;
    int attributes = 0;
    std::int64_t copying = 0; // bytes the parser copies while it builds attribute values
};

// Why a document cannot be given to the parser, or ok.
enum class XmlVerdict
{
    ok,
    cutShort,      // it ends inside a tag, a value, a comment or a reference
    tooDeep,
    tooManyAttributes,
    tooCostly,     // its quoted values cost the parser too much
    unexpected     // markup that our files never hold
};

// Steps past the quoted attribute value at p and counts what the parser
// copies to build it; not ok when it is unquoted, never ends or holds a
// reference that is not a plain one.
XmlVerdict skipQuotedValue (const char*& p, std::int64_t& copying)
{
    const char quote = *p++;

    if (quote != '"' && quote != '\'')
        return quote == 0 ? XmlVerdict::cutShort : XmlVerdict::unexpected;

    // The value grows by appending: each reference, and each run of text that
    // ends at a reference or at the closing quote, copies the value so far.
    // The raw lengths bound the decoded ones.
    std::int64_t valueLength = 0;
    std::int64_t run = 0;

    const auto append = [&] (std::int64_t bytes)
    {
        valueLength += bytes;
        copying += valueLength;
    };

    while (*p != quote)
    {
        if (*p == 0)
            return XmlVerdict::cutShort;

        if (*p == '&')
        {
            const auto length = entityLength (p);

            if (length == 0)
                return std::strchr (p, ';') == nullptr && std::strchr (p, quote) == nullptr ? XmlVerdict::cutShort
                                                                                               : XmlVerdict::unexpected;

            if (run > 0)
                append (run);

            run = 0;
            append (static_cast<std::int64_t> (length));
            p += length;
        }
        else
        {
            ++run;
            ++p;
        }
    }

    if (run > 0)
        append (run);

    ++p;
    return XmlVerdict::ok;
}

// Reads the start tag at p attribute by attribute up to its end; an element
// it leaves open is one level deeper. Not ok when the tag is unusable or the
// document goes beyond a bound.
XmlVerdict readStartTag (const char*& p, XmlCounts& counts)
{
    ++p;

    while (isXmlNameChar (*p))
        ++p;

    for (;;)
    {
        while (isXmlSpace (*p))
            ++p;

        if (p[0] == '/' && p[1] == '>')
        {
            p += 2;
            return XmlVerdict::ok;
        }

        if (*p == '>')
        {
            ++p;
            return ++counts.depth <= maximumXmlNesting ? XmlVerdict::ok : XmlVerdict::tooDeep;
        }

        if (*p == 0 || (p[0] == '/' && p[1] == 0))
            return XmlVerdict::cutShort;

        if (! isXmlNameChar (*p))
            return XmlVerdict::unexpected;

        if (++counts.attributes > maximumXmlAttributes)
            return XmlVerdict::tooManyAttributes;

        while (isXmlNameChar (*p))
            ++p;
        while (isXmlSpace (*p))
            ++p;

        if (*p == 0)
            return XmlVerdict::cutShort;

        if (*p++ != '=')
            return XmlVerdict::unexpected;

        while (isXmlSpace (*p))
            ++p;

        if (const auto verdict = skipQuotedValue (p, counts.copying); verdict != XmlVerdict::ok)
            return verdict;

        if (counts.copying > maximumXmlValueCopying)
            return XmlVerdict::tooCostly;
    }
}

// The scan behind xmlWithinLimits, with the reason when it fails.
XmlVerdict checkXml (const char* p)
{
    XmlCounts counts;

    while (*p != 0)
    {
        if (*p == '&')
        {
            if (! skipReference (p))
                return std::strchr (p, ';') == nullptr ? XmlVerdict::cutShort : XmlVerdict::unexpected;

            continue;
        }

        if (*p != '<')
        {
            ++p;
            continue;
        }

        if (startsWith (p, "<!--"))
        {
            if (! skipPast (p, 4, "-->"))
                return XmlVerdict::cutShort;
        }
        else if (startsWith (p, "<?"))
        {
            if (! skipPast (p, 2, "?>"))
                return XmlVerdict::cutShort;
        }
        else if (startsWith (p, "<![CDATA["))
        {
            if (! skipPast (p, 9, "]]>"))
                return XmlVerdict::cutShort;
        }
        else if (p[1] == '/')
        {
            // The parser closes the current element and skips to the next '>';
            // without one, it closes every open element and reads no further.
            const char* end = std::strchr (p, '>');

            if (end == nullptr)
                return XmlVerdict::ok;

            counts.depth = std::max (0, counts.depth - 1);
            p = end + 1;
        }
        else if (isXmlNameChar (p[1]))
        {
            if (const auto verdict = readStartTag (p, counts); verdict != XmlVerdict::ok)
                return verdict;
        }
        else
        {
            // What is left may be the start of a comment or CDATA section.
            const auto rest = std::strlen (p);
            const bool cut = (rest < 4 && std::strncmp (p, "<!--", rest) == 0)
                             || (rest < 9 && std::strncmp (p, "<![CDATA[", rest) == 0);
            return cut ? XmlVerdict::cutShort : XmlVerdict::unexpected;
        }
    }

    return XmlVerdict::ok;
}
} // namespace

bool isValidUtf8 (const char* data, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    const auto* end = p + size;

    while (p < end)
    {
        const unsigned c = *p++;

        if (c < 0x80)
            continue;

        // The lead byte gives the number of continuation bytes and the
        // range of the second byte that keeps the character neither
        // overlong, nor a surrogate, nor beyond U+10FFFF.
        size_t more = 0;
        unsigned low = 0x80, high = 0xBF;

        if (c >= 0xC2 && c <= 0xDF)
        {
            more = 1;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            more = 2;
            low = c == 0xE0 ? 0xA0 : low;
            high = c == 0xED ? 0x9F : high;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            more = 3;
            low = c == 0xF0 ? 0x90 : low;
            high = c == 0xF4 ? 0x8F : high;
        }
        else
        {
            return false;
        }

        if (static_cast<size_t> (end - p) < more || *p < low || *p > high)
            return false;

        for (size_t i = 1; i < more; ++i)
            if ((p[i] & 0xC0) != 0x80)
                return false;

        p += more;
    }

    return true;
}

// True when the document stays within the bounds. The scan follows the parser
// step by step: comments, processing instructions and CDATA are skipped as it
// skips them, a closing tag closes one level, and a start tag is read
// attribute by attribute, each value the way the parser builds it. Anything
// our states never contain and the parser would read in some looser way (a
// DOCTYPE, other character references, unquoted attributes, markup inside a
// tag) makes the whole state unusable instead, so the counts can never fall
// behind the parser's.
bool xmlWithinLimits (const char* p)
{
    return checkXml (p) == XmlVerdict::ok;
}

// The XML of a state in the framing that copyXmlToBinary writes, or null when
// the data holds none or its text is beyond what can be parsed safely.
std::unique_ptr<juce::XmlElement> xmlFromState (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magicNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicNumber)
        return nullptr;

    const auto length = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));

    if (length <= 0)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data) + 8;
    const auto size = std::min (sizeInBytes - 8, length);

    if (size > maximumStateTextSize || ! isValidUtf8 (bytes, static_cast<size_t> (size)))
        return nullptr;

    const auto text = juce::String::fromUTF8 (bytes, size);

    if (! xmlWithinLimits (text.toRawUTF8()))
        return nullptr;

    return juce::parseXML (text);
}

namespace
{
// Calls visit with each character of the text outside strings, until it
// returns false. Strings are delimited the way the parser delimits them
// (double or single quotes, a backslash escaping the next character), so
// nothing inside a string is ever seen and a quote inside a string never ends
// it early. False when visit stopped the walk.
template <typename Visit>
bool visitOutsideJsonStrings (const char* text, Visit&& visit)
{
    char quote = 0;

    for (const char* p = text; *p != 0; ++p)
    {
        const char c = *p;

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (*++p == 0)
                    break;
            }
            else if (c == quote)
            {
                quote = 0;
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (! visit (c))
        {
            return false;
        }
    }

    return true;
}
} // namespace

// True when the brackets outside strings never nest deeper than the limit.
bool jsonNestingWithinLimit (const char* text)
{
    int depth = 0;

    return visitOutsideJsonStrings (text, [&depth] (char c)
    {
        if (c == '[' || c == '{')
            return ++depth <= maximumJsonNesting;

        if ((c == ']' || c == '}') && depth > 0)
            --depth;

        return true;
    });
}

juce::var parseBoundedJson (const juce::String& text)
{
    if (! jsonNestingWithinLimit (text.toRawUTF8()))
        return {};

    return juce::JSON::parse (text);
}

// Every member the parser reads is a double-quoted name, then a colon outside
// any string; a colon anywhere else outside strings fails the parse.
int jsonMemberCount (const char* text)
{
    int members = 0;

    visitOutsideJsonStrings (text, [&members] (char c)
    {
        members += c == ':' ? 1 : 0;
        return true;
    });

    return members;
}

// Reads a file only when it is a regular file (after following links) of at
// most the size cap. A FIFO or a device could block or never end, so it is
// never opened for reading; the descriptor is checked again after opening in
// case the entry was swapped meanwhile.
juce::String whyRegularFileIsUnreadable (const juce::File& file)
{
#if JUCE_WINDOWS
    return ! file.existsAsFile() || file.hasReadAccess() ? juce::String() : juce::String ("Permission denied");
#else
    const auto path = file.getFullPathName();
    struct stat info;

    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return {};

    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return std::strerror (errno);

    ::close (fd);
    return {};
#endif
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, std::int64_t maximumSize)
{
#if JUCE_WINDOWS
    juce::MemoryBlock data;

    if (! file.existsAsFile() || file.getSize() > maximumSize || ! file.loadFileAsData (data))
        return std::nullopt;

    return data;
#else
    const auto path = file.getFullPathName();
    struct stat info;

    if (::stat (path.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || info.st_size > maximumSize)
        return std::nullopt;

    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return std::nullopt;

    juce::MemoryBlock data;
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_size <= maximumSize;

    if (ok)
    {
        // One byte more than the size found, to notice a file that grows
        // while it is read; such a file is skipped.
        const auto expected = static_cast<size_t> (info.st_size);
        data.setSize (expected + 1);
        size_t total = 0;

        while (total < data.getSize())
        {
            const auto got = ::read (fd, static_cast<char*> (data.getData()) + total, data.getSize() - total);

            if (got == 0)
                break;

            if (got < 0)
            {
                if (errno == EINTR)
                    continue;

                ok = false;
                break;
            }

            total += static_cast<size_t> (got);
        }

        ok = ok && total <= expected;
        data.setSize (total);
    }

    ::close (fd);

    if (! ok)
        return std::nullopt;

    return data;
#endif
}

std::optional<juce::String> readPresetFile (const juce::File& file, std::int64_t maximumSize)
{
    const auto data = readRegularFile (file, maximumSize);

    if (! data.has_value())
        return std::nullopt;

    // Same decoding as juce::File::loadFileAsString (UTF-8, or UTF-16 with a byte order mark).
    return juce::String::createStringFromData (data->getData(), static_cast<int> (data->getSize()));
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const juce::MemoryBlock& bytes, juce::StringRef requiredTag,
                                                   juce::String& problem)
{
    auto* start = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (start))
    {
        start += 3;
        size -= 3;
    }

    // The parser reads no further than a zero byte.
    size = static_cast<size_t> (std::find (start, start + size, '\0') - start);

    if (size > static_cast<size_t> (std::numeric_limits<int>::max()))
    {
        problem = "it is too large";
        return nullptr;
    }

    // A character cut short would make the parser read past the text's end.
    if (! isValidUtf8 (start, size))
    {
        problem = "it is not valid UTF-8 text";
        return nullptr;
    }

    const auto* const end = start + size;
    const auto* const first = std::find_if (start, end, [] (char c) { return ! isXmlSpace (c); });

    // An XML document starts with markup; JUCE's properties reader would read
    // anything else as its binary form, which has no bounds.
    if (first == end || *first != '<')
    {
        problem = "it is not XML";
        return nullptr;
    }

    if (std::count (start, end, '<') > maximumXmlMarkup || std::count (start, end, '&') > maximumXmlReferences)
    {
        problem = "it holds more than " + juce::String (maximumXmlMarkup) + " '<' or " + juce::String (maximumXmlReferences) + " '&'";
        return nullptr;
    }

    const auto text = juce::String::fromUTF8 (start, static_cast<int> (size));

    switch (checkXml (text.toRawUTF8()))
    {
        case XmlVerdict::ok:
            break;
        case XmlVerdict::cutShort:
            problem = "it ends in the middle of a tag or a value: the file was cut short";
            return nullptr;
        case XmlVerdict::tooDeep:
            problem = "its elements nest more than " + juce::String (maximumXmlNesting) + " levels deep";
            return nullptr;
        case XmlVerdict::tooManyAttributes:
            problem = "it holds more than " + juce::String (maximumXmlAttributes) + " attributes";
            return nullptr;
        case XmlVerdict::tooCostly:
            problem = "its values are too costly to read";
            return nullptr;
        case XmlVerdict::unexpected:
            problem = "it holds XML that this program never writes (a DOCTYPE, an unquoted value, markup inside a "
                      "tag or an unusual character reference)";
            return nullptr;
    }

    juce::XmlDocument document (text);
    auto xml = document.getDocumentElementIfTagMatches (requiredTag);

    if (xml != nullptr)
        return xml;

    const auto error = document.getLastParseError();

    // Elements left open at the end: the rest of the file is missing.
    if (error == "unmatched tags" || error == "unexpected end of input")
        problem = "it ends before its elements are closed: the file was cut short";
    else if (error.isNotEmpty())
        problem = "it is not well-formed XML (" + error + ")";
    else
        problem = "its document element is not " + juce::String (requiredTag);

    return nullptr;
}

} // namespace tovalin
