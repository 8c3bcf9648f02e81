/*
 * Checks the processor's parameter layout against two tables of expected specs: float parameters
 * with their range, skew and default text, and choice parameters with their items. The fixture
 * builds a fresh processor over a temporary data folder for each test and looks parameters up by
 * id. Further tests cover the text helpers' rounding, parsing of typed text, independence from the
 * C numeric locale and the skew midpoints. The last test snaps host values against a reference
 * range built from the same float table, so a change to a range must be made in the processor and
 * in floatSpecs together.
 */
#include "processor/ParameterTexts.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

using namespace tovalin;

namespace
{
// One row per float parameter. index is its position in the processor's parameter list, and
// defaultText is the text expected both at the default and for a NaN value.
struct FloatSpec
{
    int index;
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* defaultText;
};

struct ChoiceSpec
{
    int index;
    const char* id;
    const char* name;
    std::vector<const char*> items;
};

// The indices missing here (18 to 22, 29 and 30) are in choiceSpecs; the two tables together cover
// 0 to 30, which matches the count of 31 asserted below. An interval of 0 (mod_wheel, pitch_bend)
// leaves the range continuous, with no snapping.
const std::vector<FloatSpec> floatSpecs = {
    { 0, "tone", "Bow Weight", -1, 1, 0.01f, 1, 0, "0.00" },
    { 1, "contact", "Contact", 0, 1, 0.01f, 1, 0.5f, "Normal" },
    { 2, "glide", "Glide", 0, 600, 1, 0.30103f, 60, "60 ms" },
    { 3, "reverb", "Reverb", 0, 1, 0.01f, 1, 0.2f, "20 %" },
    { 4, "vibrato", "Vibrato", 0, 1, 0.01f, 1, 0.35f, "35 %" },
    { 5, "vib_rate", "Vibrato Rate", 3, 8, 0.01f, 1, 5.8f, "5.80 Hz" },
    { 6, "vib_delay", "Vibrato Delay", 0, 2, 0.01f, 1, 0.35f, "0.35 s" },
    { 7, "sympathy", "Resonance", 0, 1, 0.01f, 1, 1, "100 %" },
    { 8, "attack", "Attack", 0.25f, 4, 0.01f, 0.4306765f, 1, "1.00x" },
    { 9, "release", "Release", 0.25f, 4, 0.01f, 0.4306765f, 1, "1.00x" },
    { 10, "vel_curve", "Velocity Curve", -1, 1, 0.01f, 1, 0, "0.00" },
    { 11, "bend_range", "Bend Range", 0, 12, 1, 1, 2, "2 st" },
    { 12, "mpe_bend_range", "MPE Bend", 1, 96, 1, 1, 48, "48 st" },
    { 13, "a4", "A4 Tuning", 415, 466, 0.1f, 1, 440, "440.0 Hz" },
    { 14, "volume", "Volume", -24, 12, 0.1f, 1, 0, "0.0 dB" },
    { 15, "room", "Room Size", 0, 1, 0.01f, 1, 0.5f, "50 %" },
    { 16, "eq_low", "Bass EQ", -12, 12, 0.1f, 1, 0, "0.0 dB" },
    { 17, "eq_high", "Treble EQ", -12, 12, 0.1f, 1, 0, "0.0 dB" },
    { 23, "bowing", "Bowing", 0, 1, 0.01f, 1, 0, "0 %" },
    { 24, "grit", "Bow Grit", 0, 1, 0.01f, 1, 0.5f, "50 %" },
    { 25, "players", "Players", 1, 8, 1, 1, 1, "1" },
    { 26, "spread", "Spread", 0, 1, 0.01f, 1, 0.5f, "50 %" },
    { 27, "mod_wheel", "Mod Wheel", 0, 1, 0, 1, 0, "0 %" },
    { 28, "pitch_bend", "Pitch Bend", -1, 1, 0, 1, 0, "0 %" },
};

// Every choice parameter is expected to default to normalised 0, so the first item listed is its
// default text.
const std::vector<ChoiceSpec> choiceSpecs = {
    { 18, "midi_mode", "MIDI Mode", { "MPE", "Standard" } },
    { 19, "bow_control", "Bow Control",
      { "MPE Pressure", "Velocity", "Mod Wheel", "Breath (CC2)", "Expression (CC11)", "Aftertouch", "Mod Wheel Pressure" } },
    { 20, "string", "String", { "Auto", "Sul G", "Sul D", "Sul A", "Sul E" } },
    { 21, "articulation", "Articulation", { "Arco", "Pizzicato", "Harmonics" } },
    { 22, "balance", "String Balance", { "Off", "On" } },
    { 29, "wood_tone", "Body", { "Smooth", "Wood", "Wood + Bow Drift" } },
    { 30, "tone_test", "Strings", { "Bright", "Mellow", "Steel" } },
};

// LC_NUMERIC switched to a locale that writes a decimal comma, for the scope,
// as some hosts switch the whole process to the user's locale.
class DecimalCommaLocale
{
public:
    // setlocale with nullptr only queries, and the result is copied into a string because later
    // setlocale calls may overwrite the returned buffer.
    DecimalCommaLocale() : previous (std::setlocale (LC_NUMERIC, nullptr))
    {
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8", "nl_NL.UTF-8" })
        {
            // A locale name that exists is not enough: it is kept only if its decimal point really
            // is a comma, so a locale that writes a point is skipped.
            if (std::setlocale (LC_NUMERIC, name) != nullptr && std::localeconv()->decimal_point[0] == ',')
            {
                active = true;
                return;
            }
        }

        // No candidate qualified, so the original locale is restored and active stays false, which
        // lets the caller skip.
        std::setlocale (LC_NUMERIC, previous.c_str());
    }

    // Restores the saved locale whether or not a candidate was switched in.
    ~DecimalCommaLocale() { std::setlocale (LC_NUMERIC, previous.c_str()); }

    bool active = false;

private:
    std::string previous;
};

// Members are initialised in declaration order, so data must stay above processor; makeProcessor
// needs the folder to exist already.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    test::TemporaryDataFolder data;
    std::unique_ptr<TovalinViolinProcessor> processor = test::makeProcessor (data.folder);

    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor->getParameterTree().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    // Goes through the parameter's own range to reach a normalised value, so textAt tests the full
    // host path from plain value to text. The length of 1024 is large enough to never truncate.
    juce::String textAt (const char* id, float plainValue)
    {
        auto& p = parameter (id);
        return p.getText (p.convertTo0to1 (plainValue), 1024);
    }
};
} // namespace

TEST_F (ParameterLayoutTest, ExposesThirtyOneParametersInIndexOrder)
{
    const auto& list = processor->getParameters();
    ASSERT_EQ (list.size(), 31);

    for (const auto& spec : floatSpecs)
    {
        // dynamic_cast yields null if the parameter at this index is of another type, which the
        // ASSERT reports with the id.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (list[spec.index]);
        ASSERT_NE (p, nullptr) << spec.id;
        const juce::AudioProcessorParameter& base = *p;
        EXPECT_EQ (p->paramID, spec.id);
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->getName (100), spec.name);
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, spec.start) << spec.id;
        EXPECT_EQ (range.end, spec.end) << spec.id;
        EXPECT_EQ (range.interval, spec.interval) << spec.id;
        EXPECT_EQ (range.skew, spec.skew) << spec.id;
        EXPECT_FALSE (range.symmetricSkew) << spec.id;
        // The default is compared as a plain value by mapping the normalised default back through
        // the range. EXPECT_FLOAT_EQ allows for the rounding of that round trip.
        EXPECT_FLOAT_EQ (range.convertFrom0to1 (base.getDefaultValue()), spec.defaultValue) << spec.id;
        // Units are expected inside the value text (for example "60 ms"), never in a separate
        // label.
        EXPECT_EQ (p->getLabel(), "") << spec.id;
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (base.getText (base.getDefaultValue(), 1024), spec.defaultText) << spec.id;
    }

    for (const auto& spec : choiceSpecs)
    {
        auto* p = dynamic_cast<juce::AudioParameterChoice*> (list[spec.index]);
        ASSERT_NE (p, nullptr) << spec.id;
        const juce::AudioProcessorParameter& base = *p;
        EXPECT_EQ (p->paramID, spec.id);
        EXPECT_EQ (p->getName (100), spec.name);
        ASSERT_EQ (p->choices.size(), static_cast<int> (spec.items.size())) << spec.id;
        for (size_t i = 0; i < spec.items.size(); ++i)
            EXPECT_EQ (p->choices[static_cast<int> (i)], spec.items[i]);
        EXPECT_EQ (base.getDefaultValue(), 0.0f);
        EXPECT_EQ (base.getText (base.getDefaultValue(), 1024), spec.items[0]);
    }
}

TEST (ParameterTexts, FollowTheirRoundingRules)
{
    struct Case
    {
        juce::String text;
        const char* expected;
    };

    // Percentages and semitones round halves to even: 0.125 gives 12 %, 0.375 gives 38 %, 12.5
    // gives 12 st and 13.5 gives 14 st. fixedText instead rounds halves away from zero, with 0.125
    // giving 0.13 and -0.125 giving -0.13.
    const Case cases[] = {
        { contactText (0.0f), "Tasto 100 %" },      { contactText (0.39f), "Tasto 22 %" },
        { contactText (0.4f), "Normal" },           { contactText (0.5f), "Normal" },
        { contactText (0.6f), "Normal" },           { contactText (0.61f), "Ponticello 22 %" },
        { contactText (1.0f), "Ponticello 100 %" }, { glideText (0.0f), "Off" },
        { glideText (0.49f), "Off" },               { glideText (1.0f), "1 ms" },
        { glideText (600.0f), "600 ms" },           { percentText (-1.0f), "-100 %" },
        { percentText (0.0f), "0 %" },              { percentText (1.0f), "100 %" },
        { percentText (0.125f), "12 %" },           { percentText (0.375f), "38 %" }, // halves to even
        { fixedText (-0.001f, 2, nullptr), "0.00" }, // never a minus zero
        { fixedText (-1.0f, 2, nullptr), "-1.00" },  { fixedText (0.125f, 2, nullptr), "0.13" }, // halves away from zero
        { fixedText (-0.125f, 2, nullptr), "-0.13" }, { fixedText (-24.0f, 1, " dB"), "-24.0 dB" },
        { fixedText (415.0f, 1, " Hz"), "415.0 Hz" }, { fixedText (5.8f, 2, " Hz"), "5.80 Hz" },
        { multiplierText (0.25f), "0.25x" },        { multiplierText (4.0f), "4.00x" },
        { semitoneText (12.5f), "12 st" },          { semitoneText (13.5f), "14 st" },
        { playersText (8.0f), "8" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.text, c.expected);
}

TEST_F (ParameterLayoutTest, HostTextsUseTheTextFunctionsAndIgnoreTheMaximumLength)
{
    EXPECT_EQ (textAt ("contact", 0.0f), "Tasto 100 %");
    EXPECT_EQ (textAt ("contact", 1.0f), "Ponticello 100 %");
    EXPECT_EQ (textAt ("glide", 0.0f), "Off");
    EXPECT_EQ (textAt ("glide", 600.0f), "600 ms");
    EXPECT_EQ (textAt ("pitch_bend", -1.0f), "-100 %");
    EXPECT_EQ (textAt ("tone", -0.001f), "0.00");
    EXPECT_EQ (textAt ("attack", 4.0f), "4.00x");
    EXPECT_EQ (textAt ("mod_wheel", 0.125f), "12 %");

    auto& contact = parameter ("contact");
    // A maximum length of 3 still returns the full 11-character text.
    EXPECT_EQ (contact.getText (contact.convertTo0to1 (0.0f), 3), "Tasto 100 %");
}

TEST_F (ParameterLayoutTest, TypedTextIsTakenInTheParametersOwnUnits)
{
    auto& vibrato = parameter ("vibrato");
    // "35" is read as a plain vibrato value of 35 on a 0 to 1 range, so it clamps to the end,
    // which is normalised 1.0. It is not read as 35 %.
    EXPECT_EQ (vibrato.getValueForText ("35"), 1.0f);

    auto& volume = parameter ("volume");
    EXPECT_FLOAT_EQ (volume.convertFrom0to1 (volume.getValueForText ("-6 dB")), -6.0f);

    // The framework reads "nan" as a number; here it is a word like any other.
    for (const char* notANumber : { "nan", "NaN", "-nan" })
        EXPECT_EQ (volume.getValueForText (notANumber), volume.getValueForText ("abc")) << notANumber;
}

TEST_F (ParameterLayoutTest, TextsAndTypedNumbersIgnoreTheHostsNumericLocale)
{
    const DecimalCommaLocale locale;

    if (! locale.active)
        GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/install-deps.sh generates de_DE.UTF-8)";

    char printed[16];
    std::snprintf (printed, sizeof (printed), "%.2f", 5.8);
    // Confirms that the C library now prints a comma, so a pass below cannot come from a locale
    // that never took effect.
    ASSERT_STREQ (printed, "5,80") << "the locale is in force";

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };

    const Case cases[] = {
        { "vib_rate", 5.8f, "5.80 Hz" }, { "vib_delay", 0.35f, "0.35 s" }, { "a4", 415.0f, "415.0 Hz" },
        { "volume", -24.0f, "-24.0 dB" }, { "attack", 0.25f, "0.25x" }, { "tone", -1.0f, "-1.00" },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (textAt (c.id, c.value), c.text) << c.id;

        // A text typed back, as a host passes it on, gives the value again.
        auto& p = parameter (c.id);
        // The round trip is checked on the plain value with a tolerance of 1e-4, because the 0.01
        // or 0.1 intervals allow small float error after snapping.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.value, 1.0e-4f) << c.text;
    }
}

TEST_F (ParameterLayoutTest, SkewsPutTheMiddleValuesAtHalfTravel)
{
    // Worked numbers: with skew s, the value at half travel is start + (end - start) * 0.5^(1/s).
    // For glide, 0.5^(1/0.30103) is 0.1, giving 600 * 0.1 = 60 ms. For attack, 0.5^(1/0.4306765)
    // is 0.2, giving 0.25 + 3.75 * 0.2 = 1.0.
    EXPECT_NEAR (parameter ("glide").convertFrom0to1 (0.5f), 60.0f, 0.5f);
    EXPECT_NEAR (parameter ("attack").convertFrom0to1 (0.5f), 1.0f, 0.005f);
    EXPECT_NEAR (parameter ("release").convertFrom0to1 (0.5f), 1.0f, 0.005f);
}

// Hosts hand normalised values to the parameters unchecked: values that are
// numbers snap exactly as the framework's own range would snap them, and a
// NaN gives the parameter's default instead of reaching the engine and the
// saved state.
TEST_F (ParameterLayoutTest, HostValuesSnapAsTheFrameworkDoesAndNaNGivesTheDefault)
{
    for (const auto& spec : floatSpecs)
    {
        auto& p = parameter (spec.id);
        const juce::NormalisableRange<float> framework (spec.start, spec.end, spec.interval, spec.skew);

        for (int i = -10; i <= 1010; ++i)
        {
            // The sweep runs from -0.00963 to 1.01037, so values outside 0 to 1 are tested too.
            // The 0.00037 offset keeps the samples off exact grid points, where rounding ties
            // would be fragile.
            const float normalised = static_cast<float> (i) / 1000.0f + 0.00037f;
            // The reference clamps first, so out-of-range host values are expected to land on the
            // range ends.
            const float expected = framework.snapToLegalValue (framework.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
            ASSERT_EQ (p.convertFrom0to1 (normalised), expected) << spec.id << " at " << normalised;
            // Converting back must also agree bit for bit with the reference range once the value
            // is snapped.
            ASSERT_EQ (p.convertTo0to1 (expected), framework.convertTo0to1 (framework.snapToLegalValue (expected))) << spec.id;
        }

        // After a NaN, both the stored value and the text fall back to the default.
        p.setValueNotifyingHost (std::nanf (""));
        EXPECT_EQ (p.getValue(), p.getDefaultValue()) << spec.id;
        EXPECT_EQ (p.getText (std::nanf (""), 100), spec.defaultText) << spec.id;
    }
}
