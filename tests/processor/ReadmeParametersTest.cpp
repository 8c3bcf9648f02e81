/*
 * Reads the parameter table from the user's guide at QUILLMERE_README into a map keyed by
 * identifier, then holds every processor parameter to it. The parameter count must match, and each
 * identifier must have a row. Each row must give the parameter's name and its default in real
 * units. It must also give the range: "index name" items for choices and "start to end" for
 * anything else.
 */
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace tovalin;

namespace
{
struct DocumentedParameter
{
    juce::String name, range, defaultValue;
};

// The rows of the user's guide's parameter table, by identifier.
std::map<juce::String, DocumentedParameter> readmeParameters()
{
    std::map<juce::String, DocumentedParameter> rows;
    const auto text = juce::File (QUILLMERE_README).loadFileAsString();
    // Only the text between the "## Parameters" heading and the next second-level heading is
    // searched, so tables in other sections are ignored.
    const auto table = text.fromFirstOccurrenceOf ("\n## Parameters\n", false, false).upToFirstOccurrenceOf ("\n## ", false, false);

    for (const auto& line : juce::StringArray::fromLines (table))
    {
        // Only rows whose first cell opens with a backtick count, which skips the table's header
        // and separator lines.
        if (! line.startsWith ("| `"))
            continue;

        juce::StringArray cells;
        // Splitting on "|" yields empty tokens at both ends of the line. Once these are trimmed
        // and removed, cells 0 to 3 are identifier, name, range and default.
        cells.addTokens (line, "|", "");
        cells.trim();
        cells.removeEmptyStrings();

        if (cells.size() >= 4)
            rows[cells[0].removeCharacters ("`")] = { cells[1], cells[2], cells[3] };
    }

    return rows;
}
} // namespace

// The guide's table is what players and scripts type after --param and in
// preset files: every parameter, by its identifier and name, with its real
// range (choices with their item numbers) and default.
TEST (ReadmeParameters, TheGuideListsEveryParameterWithItsRangeAndDefault)
{
    test::TemporaryDataFolder data;
    TovalinViolinProcessor processor (data.folder);
    const auto rows = readmeParameters();

    // Equal counts together with every identifier being found means the guide has no extra rows.
    EXPECT_EQ (rows.size(), (size_t) processor.getParameters().size());

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->paramID;
        const auto found = rows.find (id);

        if (found == rows.end())
        {
            ADD_FAILURE() << id << " is missing from the guide";
            continue;
        }

        const auto& row = found->second;
        EXPECT_EQ (row.name, parameter->getName (100)) << id;

        // getDefaultValue is normalised, so it is mapped back to the parameter's own units, as the
        // guide writes it.
        const auto defaultValue = ranged->convertFrom0to1 (parameter->getDefaultValue());
        EXPECT_FLOAT_EQ (row.defaultValue.getFloatValue(), defaultValue) << id;

        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
        {
            juce::StringArray items;
            for (int i = 0; i < choice->choices.size(); ++i)
                items.add (juce::String (i) + " " + choice->choices[i]);

            // A choice of {"Off", "On"}, for example, must read "0 Off, 1 On".
            EXPECT_EQ (row.range, items.joinIntoString (", ")) << id;
        }
        else
        {
            const auto& range = ranged->getNormalisableRange();
            // For a range cell of "20 to 20000", 20 is checked against start and 20000 against
            // end.
            EXPECT_FLOAT_EQ (row.range.upToFirstOccurrenceOf (" to ", false, false).getFloatValue(), range.start) << id;
            EXPECT_FLOAT_EQ (row.range.fromFirstOccurrenceOf (" to ", false, false).getFloatValue(), range.end) << id;
        }
    }
}
