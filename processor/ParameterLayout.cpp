/*
 * Builds the processor's parameter layout of float and choice parameters, each with version 1 in
 * its ID. Every float parameter gets its range wrapped so that a NaN value becomes the parameter's
 * default, a display-text function, and a typed-text reader that treats "nan" as no number. The
 * text helpers round through nearest or fixedDecimals, so the texts never depend on the process
 * locale. Choice parameters always start on their first item.
 */
#include "processor/ParameterLayout.h"
#include "processor/ParameterTexts.h"
#include "processor/TovalinViolinProcessor.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tovalin
{
namespace
{
using TextFunction = std::function<juce::String (float, int)>;

// Nearest integer with ties to the even neighbour, taken in double precision
// from the single-precision value.
long long nearest (float x) noexcept
{
    // std::nearbyint rounds in the current rounding mode, which is to-nearest-even by default: for
    // example, percentText(0.125f) gives 12.5 and shows "12 %", while 0.135 would round up.
    return static_cast<long long> (std::nearbyint (static_cast<double> (x)));
}

juce::String integerText (long long value)
{
    return juce::String (static_cast<juce::int64> (value));
}

// Fixed notation with a decimal point whatever the process's locale: some
// hosts switch LC_NUMERIC to the user's locale, where printf would write a
// decimal comma that no host or parser reads back.
juce::String fixedDecimals (double value, int decimals)
{
    char text[64];
    // A value whose fixed form does not fit in 64 characters fails with errc::value_too_large, and
    // the result is then an empty text.
    const auto written = std::to_chars (text, text + sizeof (text), value, std::chars_format::fixed, decimals);

    if (written.ec != std::errc())
        return {};

    return juce::String (text, static_cast<size_t> (written.ptr - text));
}

TextFunction percent()
{
    // The second argument, the maximum text length the framework passes, is ignored here and in
    // fixed().
    return [] (float value, int) { return percentText (value); };
}

TextFunction fixed (int decimals, const char* suffix)
{
    // The suffix is captured as a bare pointer, so it must outlive the function; every caller here
    // passes a string literal or nullptr.
    return [decimals, suffix] (float value, int) { return fixedText (value, decimals, suffix); };
}

// A typed text is read as the framework reads it, the leading number in the
// parameter's own units, except that the framework also reads "nan" as a
// number: a host would then hand the parameter a NaN. Such a text counts as
// holding no number, like any other word.
float valueOfTypedText (const juce::String& text)
{
    // getFloatValue reads only the leading number, so "5.8 Hz" gives 5.8 and a text without one,
    // such as "abc", gives 0.
    const float value = text.getFloatValue();
    return std::isnan (value) ? 0.0f : value;
}

// Hosts hand their normalised values straight to the parameter, and the
// framework clamps them but lets a NaN through: it would reach the engine, the
// value texts and the saved state. A value that is no number takes the
// parameter's default; every other value snaps exactly as the framework's
// own range does.
juce::NormalisableRange<float> withoutNaN (const juce::NormalisableRange<float>& range, float defaultValue)
{
    const float interval = range.interval;
    // The two conversion functions are left empty, so the range keeps the framework's own
    // skew-based mapping; only snapping is replaced.
    juce::NormalisableRange<float> guarded (range.start, range.end, {}, {},
                                            [interval, defaultValue] (float start, float end, float value)
                                            {
                                                if (std::isnan (value))
                                                    return defaultValue;

                                                if (interval > 0.0f)
                                                    value = start + interval * std::floor ((value - start) / interval + 0.5f);

                                                // A range whose end is not above its start always
                                                // yields start.
                                                return (value <= start || end <= start) ? start : (value >= end ? end : value);
                                            });
    // The constructor used above takes no interval or skew, so they are copied over here; without
    // them the framework would read the range as continuous and linear.
    guarded.interval = range.interval;
    guarded.skew = range.skew;
    guarded.symmetricSkew = range.symmetricSkew;
    return guarded;
}

void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                        const char* identifier,
                        const char* displayName,
                        juce::NormalisableRange<float> range,
                        float defaultValue,
                        TextFunction valueToText)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { identifier, 1 },
        displayName,
        withoutNaN (range, defaultValue),
        defaultValue,
        juce::AudioParameterFloatAttributes()
            .withStringFromValueFunction (std::move (valueToText))
            .withValueFromStringFunction (valueOfTypedText)));
}

void addChoiceParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout,
                         const char* identifier,
                         const char* displayName,
                         juce::StringArray items)
{
    // The default index 0 selects the first item, and the parameter's value is the item's index,
    // so reordering the items changes what each stored index means.
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { identifier, 1 }, displayName, items, 0));
}

using Range = juce::NormalisableRange<float>;
} // namespace

bool isWheelParameter (const juce::String& identifier)
{
    // Only these two identifiers count; they are also the only float parameters declared with an
    // interval of 0.
    return identifier == "mod_wheel" || identifier == "pitch_bend";
}

juce::String percentText (float value)
{
    // The text rounds value * 100 to an integer: 0.35 shows as "35 %", and for pitch_bend -1 shows
    // as "-100 %".
    return integerText (nearest (value * 100.0f)) + " %";
}

juce::String fixedText (float value, int decimals, const char* suffix)
{
    const float scale = std::pow (10.0f, static_cast<float> (decimals));
    // Rounds half away from zero to the given decimals: -0.004 with 2 decimals gives -0.0, which
    // the next line turns into 0.
    float rounded = std::round (value * scale) / scale;
    rounded = rounded + 0.0f; // never print a minus zero
    return fixedDecimals (static_cast<double> (rounded), decimals) + (suffix != nullptr ? suffix : "");
}

juce::String contactText (float value)
{
    // Values below 0.4 and above 0.6 are shown as their distance from 0.5, doubled: 0.2 gives (0.3
    // * 200) = "Tasto 60 %", 0.9 gives "Ponticello 80 %", and everything from 0.4 to 0.6 reads
    // "Normal".
    if (value < 0.4f)
        return "Tasto " + integerText (nearest ((0.5f - value) * 200.0f)) + " %";
    if (value > 0.6f)
        return "Ponticello " + integerText (nearest ((value - 0.5f) * 200.0f)) + " %";
    return "Normal";
}

juce::String glideText (float value)
{
    // With the glide interval of 1 ms, only a value of 0 shows as "Off".
    if (value < 0.5f)
        return "Off";
    return integerText (nearest (value)) + " ms";
}

juce::String multiplierText (float value)
{
    // to_chars rounds to two decimals itself, so 1.0 shows as "1.00x" and 0.25 as "0.25x".
    return fixedDecimals (static_cast<double> (value), 2) + "x";
}

juce::String semitoneText (float value)
{
    return integerText (nearest (value)) + " st";
}

juce::String playersText (float value)
{
    return integerText (nearest (value));
}

juce::AudioProcessorValueTreeState::ParameterLayout TovalinViolinProcessor::createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // These adapters give the one-argument text functions the (value, length) signature; because
    // they shadow the namespace functions of the same name, those must be called with the tovalin
    // qualifier.
    const auto contactText = [] (float v, int) { return tovalin::contactText (v); };
    const auto glideText = [] (float v, int) { return tovalin::glideText (v); };
    const auto attackText = [] (float v, int) { return multiplierText (v); };
    const auto releaseText = [] (float v, int) { return multiplierText (v); };
    const auto bendRangeText = [] (float v, int) { return semitoneText (v); };
    const auto mpeBendRangeText = [] (float v, int) { return semitoneText (v); };
    const auto playersText = [] (float v, int) { return tovalin::playersText (v); };
    const auto pitchBendText = [] (float v, int) { return percentText (v); };

    // The framework maps a proportion p to start + (end - start) * p^(1/skew); 0.30103 is log10 2,
    // so 0.5^(1/0.30103) = 0.1 and the middle of the travel is 600 * 0.1 = 60 ms.
    constexpr float glideSkew = 0.30103f;     // 60 ms at the middle of the travel
    // At p = 0.5 the value is 0.25 + 3.75 * 0.5^(1/0.4306765) = 0.25 + 3.75 * 0.2, which is 1.0.
    constexpr float multiplierSkew = 0.4306765f; // 1.0x at the middle

    addFloatParameter (layout, "tone", "Bow Weight", Range (-1.0f, 1.0f, 0.01f, 1.0f), 0.0f, fixed (2, nullptr));
    addFloatParameter (layout, "contact", "Contact", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.5f, contactText);
    addFloatParameter (layout, "glide", "Glide", Range (0.0f, 600.0f, 1.0f, glideSkew), 60.0f, glideText);
    addFloatParameter (layout, "reverb", "Reverb", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.2f, percent());
    addFloatParameter (layout, "vibrato", "Vibrato", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.35f, percent());
    addFloatParameter (layout, "vib_rate", "Vibrato Rate", Range (3.0f, 8.0f, 0.01f, 1.0f), 5.8f, fixed (2, " Hz"));
    addFloatParameter (layout, "vib_delay", "Vibrato Delay", Range (0.0f, 2.0f, 0.01f, 1.0f), 0.35f, fixed (2, " s"));
    addFloatParameter (layout, "sympathy", "Resonance", Range (0.0f, 1.0f, 0.01f, 1.0f), 1.0f, percent());
    addFloatParameter (layout, "attack", "Attack", Range (0.25f, 4.0f, 0.01f, multiplierSkew), 1.0f, attackText);
    addFloatParameter (layout, "release", "Release", Range (0.25f, 4.0f, 0.01f, multiplierSkew), 1.0f, releaseText);
    addFloatParameter (layout, "vel_curve", "Velocity Curve", Range (-1.0f, 1.0f, 0.01f, 1.0f), 0.0f, fixed (2, nullptr));
    // An interval of 1 keeps the bend range to whole semitones, which semitoneText shows without
    // decimals.
    addFloatParameter (layout, "bend_range", "Bend Range", Range (0.0f, 12.0f, 1.0f, 1.0f), 2.0f, bendRangeText);
    addFloatParameter (layout, "mpe_bend_range", "MPE Bend", Range (1.0f, 96.0f, 1.0f, 1.0f), 48.0f, mpeBendRangeText);
    addFloatParameter (layout, "a4", "A4 Tuning", Range (415.0f, 466.0f, 0.1f, 1.0f), 440.0f, fixed (1, " Hz"));
    addFloatParameter (layout, "volume", "Volume", Range (-24.0f, 12.0f, 0.1f, 1.0f), 0.0f, fixed (1, " dB"));
    addFloatParameter (layout, "room", "Room Size", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.5f, percent());
    addFloatParameter (layout, "eq_low", "Bass EQ", Range (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f, fixed (1, " dB"));
    addFloatParameter (layout, "eq_high", "Treble EQ", Range (-12.0f, 12.0f, 0.1f, 1.0f), 0.0f, fixed (1, " dB"));

    addChoiceParameter (layout, "midi_mode", "MIDI Mode", { "MPE", "Standard" });
    addChoiceParameter (layout, "bow_control", "Bow Control",
                        { "MPE Pressure", "Velocity", "Mod Wheel", "Breath (CC2)", "Expression (CC11)", "Aftertouch",
                          "Mod Wheel Pressure" });
    addChoiceParameter (layout, "string", "String", { "Auto", "Sul G", "Sul D", "Sul A", "Sul E" });
    addChoiceParameter (layout, "articulation", "Articulation", { "Arco", "Pizzicato", "Harmonics" });
    addChoiceParameter (layout, "balance", "String Balance", { "Off", "On" });

    addFloatParameter (layout, "bowing", "Bowing", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.0f, percent());
    addFloatParameter (layout, "grit", "Bow Grit", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.5f, percent());
    addFloatParameter (layout, "players", "Players", Range (1.0f, 8.0f, 1.0f, 1.0f), 1.0f, playersText);
    addFloatParameter (layout, "spread", "Spread", Range (0.0f, 1.0f, 0.01f, 1.0f), 0.5f, percent());
    // An interval of 0 makes the snap function only clamp, so these parameters take any value in
    // their range.
    addFloatParameter (layout, "mod_wheel", "Mod Wheel", Range (0.0f, 1.0f, 0.0f, 1.0f), 0.0f, percent());
    addFloatParameter (layout, "pitch_bend", "Pitch Bend", Range (-1.0f, 1.0f, 0.0f, 1.0f), 0.0f, pitchBendText);

    addChoiceParameter (layout, "wood_tone", "Body", { "Smooth", "Wood", "Wood + Bow Drift" });
    addChoiceParameter (layout, "tone_test", "Strings", { "Bright", "Mellow", "Steel" });

    return layout;
}

} // namespace tovalin
