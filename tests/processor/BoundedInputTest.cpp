/*
 * Tests the guards that sit between outside data and JUCE's parsers: counting limits on XML and
 * JSON text, a UTF-8 check, the framing and size cap on saved state, and the file checks and size
 * cap for preset and settings files. Small helpers build repeated, nested and framed texts, and
 * most tests run a table of cases through one guard, printing each case's description when it
 * fails. Parsing tests pass a problem string to parseBoundedXml and expect it to be empty exactly
 * when the text is accepted. The last test writes the costliest settings that still pass the
 * bounds and times loading them.
 */
#include "processor/BoundedInput.h"
#include "support/CpuTime.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <string>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

using namespace tovalin;

namespace
{
// Joins `times` copies of `text`; zero or a negative count gives an empty string.
std::string repeated (const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Opens `depth` elements and then closes them all, so the deepest point is exactly `depth`:
// nestedXml (2) gives "<a><a></a></a>".
std::string nestedXml (int depth) { return repeated ("<a>", depth) + repeated ("</a>", depth); }

// Builds a state block in the layout xmlFromState reads: a 32-bit header value, a 32-bit stored
// length, the text, and a zero byte after it. The stored length is a separate argument so that a
// test can make it disagree with the text.
juce::MemoryBlock framed (const std::string& xml, int storedLength)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (storedLength);
    out.write (xml.data(), xml.size());
    out.writeByte (0);
    return block;
}

// The usual framing, whose stored length matches the text, so the block is 8 header bytes, the
// text and one zero byte.
juce::MemoryBlock framed (const std::string& xml) { return framed (xml, static_cast<int> (xml.size())); }
} // namespace

TEST (BoundedInput, XmlIsCountedTheWayTheParserReadsTheDocument)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };

    // The cost cases compare two values of similar size. Eight references, each followed by 128
    // KiB, are accepted. A thousand references, each followed by 1 KiB, are refused, because each
    // reference in a long value is charged for the whole length copied so far.
    const Case cases[] = {
        { "a state", R"(<?xml version="1.0" encoding="UTF-8"?><QuillmereViolin uiScale="0.8"><PARAM id="a4" value="440.0"/></QuillmereViolin>)", true },
        { "at the limit", nestedXml (maximumXmlNesting), true },
        { "one level deeper", nestedXml (maximumXmlNesting + 1), false },
        { "closed elements do not add up", repeated ("<a></a>", 5000), true },
        { "empty elements do not count", "<r>" + repeated (R"(<a x="1" y='2'/>)", 5000) + "</r>", true },
        { "markup inside comments, instructions and CDATA", "<r><!-- " + nestedXml (500) + " --><?pi <a><a> ?><![CDATA[" + nestedXml (500) + "]]></r>", true },
        { "plain and numeric references", R"(<r a="&amp;&lt;&#65;&#x41;">&gt;&quot;&apos;</r>)", true },
        { "a closing tag without its end stops the document", nestedXml (10) + "</a", true },
        { "an unknown reference", "<r>&unknown;</r>", false },
        { "an empty numeric reference", "<r>&#;</r>", false },
        { "too many digits", "<r>&#x123456789;</r>", false },
        { "an unquoted attribute", "<r a=1></r>", false },
        { "a DOCTYPE", "<!DOCTYPE r><r/>", false },
        { "a comment that never ends", "<r><!-- " + nestedXml (100), false },
        { "an attribute that never ends", "<r a=\"", false },
        { "markup inside a tag", "<r <a>></r>", false },
        // Attributes are counted over the whole document.
        { "attributes at the limit", "<r" + repeated (" a=''", maximumXmlAttributes) + "/>", true },
        { "one attribute more, in another element",
          "<r" + repeated (" a=''", maximumXmlAttributes) + "><b c='1'/></r>", false },
        // What the parser copies while building quoted values: references
        // in short values are cheap, in a long value each costs its length.
        { "many references in short values", "<r>" + repeated ("<a v='&lt;&amp;x&#65;'/>", 10000) + "</r>", true },
        { "a long value with a few references", "<r v='" + repeated ("&quot;" + std::string (1 << 17, 'x'), 8) + "'/>", true },
        { "a long value with many references", "<r v='" + repeated ("&lt;" + std::string (1 << 10, 'x'), 1000) + "'/>", false },
    };

    // Each case is judged on its own, and the description names it in any failure.
    for (const auto& c : cases)
        EXPECT_EQ (xmlWithinLimits (c.text.c_str()), c.accepted) << c.what;
}

TEST (BoundedInput, Utf8MustBeWellFormedUpToTheLastByte)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        bool valid;
    };

    const Case cases[] = {
        { "ASCII", "<QuillmereViolin/>", true },
        { "two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e", true },
        { "the last code point", "\xf4\x8f\xbf\xbf", true },
        { "a zero byte", std::string ("a\0b", 3), true },
        { "a lead byte at the end", "<QuillmereViolin>\xf1", false },
        { "a sequence cut short at the end", "abc\xe2\x82", false },
        { "a lead byte before a plain character", "\xc3" "A", false },
        { "a stray continuation byte", "a\x80", false },
        { "overlong forms", "\xc0\xaf", false },
        { "an overlong three-byte form", "\xe0\x80\xaf", false },
        { "an overlong four-byte form", "\xf0\x80\x80\xaf", false },
        { "a surrogate", "\xed\xa0\x80", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", false },
        { "a five-byte form", "\xf8\x88\x80\x80\x80", false },
        { "a byte that never starts a character", "\xff", false },
    };

    // The size is passed explicitly, so the zero-byte case keeps its three bytes instead of ending
    // at the zero.
    for (const auto& c : cases)
        EXPECT_EQ (isValidUtf8 (c.bytes.data(), c.bytes.size()), c.valid) << c.what;

    // Only the given bytes count: a character cut by the size is cut short.
    EXPECT_FALSE (isValidUtf8 ("\xc3\xa9", 1));
    // The size of 2 covers the whole two-byte character and leaves out the 0xff after it, so that
    // byte is never looked at.
    EXPECT_TRUE (isValidUtf8 ("\xc3\xa9\xff", 2));
}

TEST (BoundedInput, StateFramingIsCheckedBeforeAnythingIsParsed)
{
    const std::string state = R"(<?xml version="1.0" encoding="UTF-8"?><QuillmereViolin preset="factory/Concert"/>)";

    // Hands the whole block, header included, to xmlFromState, with its size narrowed to int as
    // that function takes it.
    const auto parsed = [] (const juce::MemoryBlock& block)
    { return xmlFromState (block.getData(), static_cast<int> (block.getSize())); };

    // The correctly framed text is expected to parse, keep its document element and keep its
    // attribute value unchanged.
    const auto good = parsed (framed (state));
    ASSERT_NE (good, nullptr);
    EXPECT_TRUE (good->hasTagName ("QuillmereViolin"));
    EXPECT_EQ (good->getStringAttribute ("preset"), "factory/Concert");

    // A stored length beyond the data reads what is there.
    EXPECT_NE (parsed (framed (state, static_cast<int> (state.size()) + 1000)), nullptr);

    // Flipping the lowest bit of the first byte changes the header value, and that alone must be
    // enough to refuse the block.
    auto wrongMagic = framed (state);
    static_cast<char*> (wrongMagic.getData())[0] ^= 1;

    EXPECT_EQ (parsed (wrongMagic), nullptr);
    // A stored length of zero or below is refused, even though the text after it is whole.
    EXPECT_EQ (parsed (framed (state, 0)), nullptr);
    EXPECT_EQ (parsed (framed (state, -5)), nullptr);
    // Only the 8 header bytes, with no text after them.
    EXPECT_EQ (parsed (juce::MemoryBlock (framed (state).getData(), 8)), nullptr);
    // A null pointer with a nonzero size gives null, not a read.
    EXPECT_EQ (xmlFromState (nullptr, 100), nullptr);

    // Far too deep to parse on any stack: refused before the parser sees it.
    EXPECT_EQ (parsed (framed ("<QuillmereViolin>" + nestedXml (200000) + "</QuillmereViolin>")), nullptr);

    // A lead byte makes JUCE's parser step over the bytes it announces: at
    // the end of the text past its end, in the middle over markup.
    EXPECT_EQ (parsed (framed ("<QuillmereViolin uiScale=\"1.5\">\xf1")), nullptr);
    // A lead byte in the middle would swallow markup after it, so it is refused as well as one at
    // the end.
    EXPECT_EQ (parsed (framed ("<QuillmereViolin uiScale=\"1.5\">\xf1" "abc</QuillmereViolin>")), nullptr);
    // A three-byte character with only two of its bytes, inside a quoted value, is refused; the
    // complete character on the next line is accepted.
    EXPECT_EQ (parsed (framed ("<QuillmereViolin preset=\"\xe2\x82\"/>")), nullptr);
    EXPECT_NE (parsed (framed ("<QuillmereViolin preset=\"\xe2\x82\xac\"/>")), nullptr);

    // The text may be as long as the cap, not longer.
    const auto padded = [] (int size)
    {
        // The two ends are subtracted so that the result is exactly `size` bytes long; `size` must
        // be at least their combined length.
        const std::string open = "<QuillmereViolin preset=\"", close = "\"/>";
        return open + std::string (static_cast<size_t> (size) - open.size() - close.size(), 'x') + close;
    };

    // The length is counted on the text alone, without the header or the trailing zero, and the
    // cap is inclusive.
    EXPECT_NE (parsed (framed (padded (maximumStateTextSize))), nullptr);
    EXPECT_EQ (parsed (framed (padded (maximumStateTextSize + 1))), nullptr);
}

TEST (BoundedInput, JsonNestingCountsOnlyBracketsOutsideStrings)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };

    // Each repetition opens two levels, an array and an object. For an even limit, half of it in
    // repetitions reaches the limit exactly, and one more "[" around it goes one level past.
    const std::string deep = repeated ("[{\"a\":", maximumJsonNesting / 2) + "1" + repeated ("}]", maximumJsonNesting / 2);

    // A bracket inside a string, or after an escaped quote, never changes the depth. Stray closing
    // brackets never lower the count below zero, so they cannot make room for deeper nesting
    // later. A string that never ends hides every bracket after its opening quote.
    const Case cases[] = {
        { "at the limit", deep, true },
        { "one level deeper", "[" + deep + "]", false },
        { "brackets inside double-quoted strings", "[\"" + repeated ("[{", 1000) + "\"]", true },
        { "brackets inside single-quoted strings", "['" + repeated ("[{", 1000) + "']", true },
        { "an escaped quote does not end the string", "[\"\\\"" + repeated ("[", 1000) + "\"]", true },
        { "an escaped quote inside single quotes", "['\\'" + repeated ("[", 1000) + "']", true },
        { "stray closing brackets do not make room", repeated ("]", 100) + repeated ("[", maximumJsonNesting + 1), false },
        { "a string that never ends", "[\"" + repeated ("[", 1000), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (jsonNestingWithinLimit (c.text.c_str()), c.accepted) << c.what;

    // Text that is too deep yields a void var rather than a parse. With 300000 levels the parser
    // is never reached, so its recursion cannot run out of stack.
    EXPECT_TRUE (parseBoundedJson ("[" + deep + "]").isVoid());
    EXPECT_TRUE (parseBoundedJson (repeated ("[", 300000) + repeated ("]", 300000)).isVoid());
    // Text within the limits parses normally: member "a" holds [1, 2], and index 1 gives 2.
    EXPECT_EQ (static_cast<int> (parseBoundedJson (R"({ "a": [ 1, 2 ] })")["a"][1]), 2);
}

TEST (BoundedInput, JsonMembersAreCountedByTheColonsOutsideStrings)
{
    // Each expected count is the number of colons outside strings: the first object has a, b, c, d
    // and e, which makes 5. In the escaped-backslash case, "\\" closes at its second quote, so the
    // colon after "b" counts too.
    const struct
    {
        const char* what;
        const char* text;
        int members;
    } cases[] = {
        { "flat and nested objects", R"({ "a": 1, "b": { "c": 2, "d": [ { "e": 3 } ] } })", 5 },
        { "colons inside names and values", R"({ "a:b": "c:d:e" })", 1 },
        { "colons inside single-quoted values", R"({ "a": 'x:y:z' })", 1 },
        { "an escaped quote does not end the string", R"({ "a": "\":\":" })", 1 },
        { "an escaped backslash does", R"({ "a": "\\", "b": 2 })", 2 },
        { "arrays hold no members", R"([ 1, [ 2, 3 ], "4:5" ])", 0 },
        { "a string that never ends", R"({ "a": "::::)", 1 },
        { "nothing", "", 0 },
    };

    // Passing the empty string shows that an empty text counts zero members rather than failing.
    for (const auto& c : cases)
        EXPECT_EQ (jsonMemberCount (c.text), c.members) << c.what;
}

TEST (BoundedInput, PresetFilesAreReadOnlyWhenTheyAreSmallRegularFiles)
{
    test::TemporaryDataFolder data;
    const auto file = [&data] (const char* name) { return data.folder.getChildFile (name); };

    ASSERT_TRUE (file ("plain.violinpreset").replaceWithText ("{ \"name\": \"Plain\" }"));
    // The result is the whole text of the file, and an empty optional stands for every refusal.
    EXPECT_EQ (readPresetFile (file ("plain.violinpreset")), std::optional<juce::String> ("{ \"name\": \"Plain\" }"));

    // UTF-16 with a byte order mark is decoded as JUCE decodes a text file.
    ASSERT_TRUE (file ("wide.violinpreset").replaceWithText ("{}", true, true, nullptr));
    // Written as UTF-16 with a byte order mark, the text still comes back as the same two
    // characters.
    EXPECT_EQ (readPresetFile (file ("wide.violinpreset")), std::optional<juce::String> ("{}"));

    // The cap itself is allowed; one byte more is not.
    ASSERT_TRUE (file ("cap.violinpreset").replaceWithText (juce::String::repeatedString ("x", maximumPresetFileSize)));
    ASSERT_TRUE (file ("over.violinpreset").replaceWithText (juce::String::repeatedString ("x", maximumPresetFileSize + 1)));
    // A file of exactly maximumPresetFileSize bytes is read, and one byte more is refused, so the
    // cap is inclusive.
    EXPECT_TRUE (readPresetFile (file ("cap.violinpreset")).has_value());
    EXPECT_FALSE (readPresetFile (file ("over.violinpreset")).has_value());

    // So does a smaller cap given by the caller.
    EXPECT_TRUE (readPresetFile (file ("plain.violinpreset"), 19).has_value());
    EXPECT_FALSE (readPresetFile (file ("plain.violinpreset"), 18).has_value());

    // A directory carrying a preset's name, and a path that does not exist, are both refused.
    ASSERT_TRUE (file ("folder.violinpreset").createDirectory());
    EXPECT_FALSE (readPresetFile (file ("folder.violinpreset")).has_value());
    EXPECT_FALSE (readPresetFile (file ("missing.violinpreset")).has_value());

#if ! JUCE_WINDOWS
    // A FIFO would block until a writer appears and /dev/zero never ends:
    // neither is opened, whether named directly or through a link.
    ASSERT_EQ (::mkfifo (file ("fifo.violinpreset").getFullPathName().toRawUTF8(), 0600), 0);
    // Relative link targets resolve inside the data folder, so this link points at the FIFO
    // created just above.
    ASSERT_EQ (::symlink ("fifo.violinpreset", file ("fifo-link.violinpreset").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("/dev/zero", file ("zero.violinpreset").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("plain.violinpreset", file ("link.violinpreset").getFullPathName().toRawUTF8()), 0);

    // An opened FIFO would hang the test, /dev/zero read without end would
    // cost processor time without end: refused, the three cost well under 1 ms.
    const auto cost = test::leastCpuTimeOf (3, [&]
    {
        // The same three refusals are timed over three runs, and the least CPU time is kept.
        EXPECT_FALSE (readPresetFile (file ("fifo.violinpreset")).has_value());
        EXPECT_FALSE (readPresetFile (file ("fifo-link.violinpreset")).has_value());
        EXPECT_FALSE (readPresetFile (file ("zero.violinpreset")).has_value());
    });
    // The bound is 100 ms of CPU time, well above the expected cost, so only a blocking or endless
    // read would exceed it.
    EXPECT_LT (cost, test::CpuTime::ms (100.0));

    // A link to a regular file is read through.
    EXPECT_EQ (readPresetFile (file ("link.violinpreset")), std::optional<juce::String> ("{ \"name\": \"Plain\" }"));
#endif
}

namespace
{
// Copies the characters into a block, keeping any zero bytes, because the size comes from the
// string rather than from a terminator.
juce::MemoryBlock bytesOf (const std::string& text) { return { text.data(), text.size() }; }

// A properties file as JUCE writes it, with character references.
const std::string propertiesText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n"
                                   "  <VALUE name=\"lastStateFile\" val=\"/home/j&#252;rgen/a &amp; b &lt;1&gt;.xml\"/>\n"
                                   "  <VALUE name=\"audioSetup\">\n"
                                   "    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Test Output A\">\n"
                                   "      <MIDIINPUT name=\"Keys &quot;88&quot;\"/>\n"
                                   "    </DEVICESETUP>\n"
                                   "  </VALUE>\n"
                                   "</PROPERTIES>\n";

// Wraps the given values in the document element that every parse in these tests asks for.
std::string properties (const std::string& values) { return "<PROPERTIES>" + values + "</PROPERTIES>"; }
} // namespace

// Outside XML reaches JUCE's parser only when it is valid UTF-8 that starts
// with markup, holds no more markup and references than the bounds and nests
// within the limit; the reason for a refusal is given.
TEST (BoundedInput, OutsideXmlIsParsedOnlyWithinEveryBound)
{
    const std::string bom = "\xEF\xBB\xBF";
    // The length is given as 10 so that the embedded zero bytes stay in the string.
    const std::string wide = std::string ("\xFF\xFE<\0P\0/\0>\0", 10);
    // Each value adds exactly one '<', one element and two attributes to the text.
    const auto values = [] (int count) { return repeated ("<VALUE name=\"v\" val=\"1\"/>", count); };

    // The limits are counted with the wrapper included. The PROPERTIES tags add two '<', so
    // maximumXmlMarkup − 2 values reach the markup limit exactly. PROPERTIES also adds one level
    // of nesting, so maximumXmlNesting − 1 inner levels reach the nesting limit exactly.
    const struct
    {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        { "as JUCE writes it", propertiesText, true },
        { "after a byte order mark and spaces", bom + "\n  " + propertiesText, true },
        { "anything after a zero byte is never read", propertiesText + std::string (1, '\0') + "\xF1<<<&", true },
        { "the most markup allowed", properties (values (maximumXmlMarkup - 2)), true },
        { "one '<' too many", properties (values (maximumXmlMarkup - 1)), false },
        { "the most references allowed", properties ("<VALUE name=\"v\" val=\"" + repeated ("&lt;", maximumXmlReferences) + "\"/>"), true },
        { "one '&' too many", properties ("<VALUE name=\"v\" val=\"" + repeated ("&lt;", maximumXmlReferences + 1) + "\"/>"), false },
        { "nested as deep as allowed", "<PROPERTIES>" + nestedXml (maximumXmlNesting - 1) + "</PROPERTIES>", true },
        { "nested one level deeper", "<PROPERTIES>" + nestedXml (maximumXmlNesting) + "</PROPERTIES>", false },
        { "a character cut short at the end", "<PROPERTIES><VALUE name=\"v\" val=\"\xF1", false },
        { "a character cut short before the end", properties ("<VALUE name=\"\xE2\x82\"/>"), false },
        { "a stray continuation byte", properties ("<VALUE name=\"\x80\"/>"), false },
        { "UTF-16", wide, false },
        { "JUCE's binary properties", std::string ("PROP\x01\0\0\0a\0b\0", 12), false },
        { "text before the markup", "x" + propertiesText, false },
        { "empty", "", false },
        { "only spaces", " \n\t", false },
        { "another document element", "<OTHER/>", false },
        { "the closing tag missing", propertiesText.substr (0, propertiesText.find ("</PROPERTIES>")), false },
        { "cut in the middle", propertiesText.substr (0, propertiesText.size() / 2), false },
        { "a document type", "<!DOCTYPE PROPERTIES [<!ENTITY x \"y\">]>" + properties (""), false },
    };

    // Acceptance and an empty problem must agree in both directions, and any refusal prints its
    // reason.
    for (const auto& c : cases)
    {
        juce::String problem;
        const auto xml = parseBoundedXml (bytesOf (c.text), "PROPERTIES", problem);
        EXPECT_EQ (xml != nullptr, c.accepted) << c.what << ": " << problem;
        EXPECT_EQ (problem.isEmpty(), c.accepted) << c.what;

        // Anything accepted must also carry the requested document element.
        if (xml != nullptr)
            EXPECT_TRUE (xml->hasTagName ("PROPERTIES")) << c.what;
    }

    // What was read is the text as written.
    juce::String problem;
    const auto xml = parseBoundedXml (bytesOf (propertiesText), "PROPERTIES", problem);
    ASSERT_NE (xml, nullptr);
    // Character references are decoded on reading: &#252; becomes ü, and &amp;, &lt; and &gt;
    // become &, < and >.
    EXPECT_EQ (xml->getChildByAttribute ("name", "lastStateFile")->getStringAttribute ("val"),
               juce::String (juce::CharPointer_UTF8 ("/home/j\xc3\xbcrgen/a & b <1>.xml")));
}

// A refused text is described as what is wrong with it, so that a user who
// finds the settings kept aside learns whether the file was cut short, nested
// too deeply or written by something else.
TEST (BoundedInput, ARefusedXmlTextSaysWhatIsWrongWithIt)
{
    const struct
    {
        const char* what;
        std::string text;
        const char* problem;
    } cases[] = {
        { "cut in the middle of a value", propertiesText.substr (0, propertiesText.find ("val=\"") + 8), "cut short" },
        { "cut in the middle of a tag", propertiesText.substr (0, propertiesText.find ("<VALUE") + 4), "cut short" },
        { "cut between its values", propertiesText.substr (0, propertiesText.find ("<VALUE")), "cut short" },
        { "the closing tag missing", propertiesText.substr (0, propertiesText.find ("</PROPERTIES>")), "cut short" },
        { "cut inside a comment", "<PROPERTIES><!-- a note", "cut short" },
        { "nested too deeply", "<PROPERTIES>" + nestedXml (maximumXmlNesting) + "</PROPERTIES>", "nest more than 64" },
        { "a document type", "<!DOCTYPE PROPERTIES [<!ENTITY x \"y\">]>" + properties (""), "never writes" },
        { "an unquoted value", properties ("<VALUE name=v/>"), "never writes" },
        { "another document element", "<OTHER/>", "PROPERTIES" },
    };

    // Only the key phrase of each message is matched, so the rest of the wording can change
    // without breaking the test.
    for (const auto& c : cases)
    {
        juce::String problem;
        EXPECT_EQ (parseBoundedXml (bytesOf (c.text), "PROPERTIES", problem), nullptr) << c.what;
        // The message is printed on failure so that a wrong reason can be seen next to the
        // expected phrase.
        EXPECT_TRUE (problem.contains (c.problem)) << c.what << ": " << problem;
    }
}

// The costliest texts within the bounds, loaded as the standalone program
// loads its settings (checked, then read by JUCE's properties file), take
// well under a second of processor time (about 15 and 70 ms): the largest
// text cut by the most references in one value, and the most values with long
// names that differ only at their ends. Processor time, not the clock's, so
// that a busy machine does not decide (support/CpuTime.h).
TEST (BoundedInput, TheCostliestSettingsWithinTheBoundsLoadQuickly)
{
    // Leaves 100 bytes under the settings cap for the opening and closing markup around the
    // content.
    const int size = static_cast<int> (maximumSettingsFileSize) - 100;
    // Each run of 'a' plus its four-byte "&lt;" takes an equal share of the size. With a size of
    // 1,000,000 and 10,000 references, for example, each run is 96 bytes and each piece is 100
    // bytes.
    const auto run = static_cast<size_t> (size / maximumXmlReferences - 4);
    std::string references = "<PROPERTIES><VALUE name=\"v\" val=\"";
    for (int i = 0; i < maximumXmlReferences; ++i)
        references += std::string (run, 'a') + "&lt;";
    references += "\"/></PROPERTIES>";

    // Two '<' are left for the PROPERTIES tags, so the text holds the most markup allowed.
    const int numValues = maximumXmlMarkup - 2;
    // The 30 bytes taken off each value's share cover its fixed markup, its six-digit counter and
    // its value.
    const std::string prefix (static_cast<size_t> (size / numValues - 30), 'p');
    std::string names = "<PROPERTIES>";
    // Counting from 100000 keeps every counter six digits long, so all names are the same length
    // and differ only in their last characters.
    for (int i = 0; i < numValues; ++i)
        names += "<VALUE name=\"" + prefix + std::to_string (100000 + i) + "\" val=\"1\"/>";
    names += "</PROPERTIES>";

    test::TemporaryDataFolder data;

    for (const auto* text : { &references, &names })
    {
        // The cost is only meaningful for a text that the size cap would let through.
        ASSERT_LE (static_cast<std::int64_t> (text->size()), maximumSettingsFileSize);
        const auto file = data.folder.getChildFile ("costly.settings");
        ASSERT_TRUE (file.replaceWithData (text->data(), text->size()));

        bool read = false, parsed = false, loaded = false;
        juce::String problem;
        // The three steps run in the order the standalone program uses. The flags are set inside
        // the timed code and checked after it, so that a failure does not cut the timing short.
        const auto cost = test::leastCpuTimeOf (3, [&]
        {
            // Each run reads the file afresh under the settings cap, so the read is part of the
            // measured cost.
            const auto bytes = readRegularFile (file, maximumSettingsFileSize);
            read = bytes.has_value();
            // The parse runs only on bytes that were read, and JUCE's loader runs only on text
            // that passed the bounds.
            parsed = read && parseBoundedXml (*bytes, "PROPERTIES", problem) != nullptr;

            if (parsed)
            {
                juce::PropertiesFile::Options options;
                // doNotSave keeps the properties file from writing anything back when it is
                // destroyed.
                options.doNotSave = true;
                const juce::PropertiesFile settings (file, options);
                loaded = settings.isValidFile();
            }
        });
        ASSERT_TRUE (read);
        ASSERT_TRUE (parsed) << problem;
        EXPECT_TRUE (loaded);
        // The text's size is printed with any failure, which shows which of the two texts was too
        // slow.
        EXPECT_LT (cost, test::CpuTime::ms (1000.0)) << text->size() << " bytes";
    }
}
