#include "support/RenderedAudio.h"

#include <gtest/gtest.h>

#include <array>

using namespace tovalin;
using namespace tovalin::test;

namespace
{
double levelDb (const juce::AudioBuffer<float>& audio, double from, double to, double rate = 48000.0)
{
    return 20.0 * std::log10 (rms (mono (audio, sampleAt (from, rate), sampleAt (to, rate))) + 1e-30);
}

// A stream of random MIDI as a careless host or a broken controller might
// send it: notes in and beyond the range, at full velocity half the time, on
// all sixteen channels, with extreme bends, pressure, timbre, the bow
// controllers, the pedal, articulation key switches and the odd all-off.
Score randomStream (uint32_t seed, double seconds)
{
    juce::Random random (static_cast<juce::int64> (seed));
    Score s;
    std::vector<std::pair<int, int>> held; // note, channel

    const auto value = [&random] { return random.nextInt (4) == 0 ? random.nextInt (128) : (random.nextBool() ? 127 : 0); };

    for (double t = 0.05; t < seconds; t += 0.01 + 0.09 * random.nextDouble())
    {
        const int channel = 1 + random.nextInt (16);
        const int kind = random.nextInt (100);

        if (kind < 30)
        {
            const int note = 50 + random.nextInt (60);
            s.on (t, note, random.nextBool() ? 127 : 1 + random.nextInt (127), channel);
            held.emplace_back (note, channel);
        }
        else if (kind < 55 && ! held.empty())
        {
            const auto i = static_cast<size_t> (random.nextInt (static_cast<int> (held.size())));
            s.off (t, held[i].first, value(), held[i].second);
            held.erase (held.begin() + static_cast<std::ptrdiff_t> (i));
        }
        else if (kind < 70)
            s.bend (t, random.nextBool() ? (random.nextBool() ? 0 : 16383) : random.nextInt (16384), channel);
        else if (kind < 80)
            s.pressure (t, value(), channel);
        else if (kind < 85)
            s.cc (t, 74, value(), channel);
        else if (kind < 92)
            s.cc (t, std::array<int, 3> { 1, 2, 11 }[static_cast<size_t> (random.nextInt (3))], value(), channel);
        else if (kind < 95)
            s.cc (t, 64, value(), channel);
        else if (kind < 99)
            s.note (t, 0.02, 24 + random.nextInt (3), 127, channel); // arco, pizzicato, harmonics
        else
            s.cc (t, 123, 0, channel);
    }

    s.cc (seconds, 64, 0).cc (seconds, 123, 0);
    return s;
}
} // namespace

TEST (PresetsAndExtremes, RandomMidiAtExtremeSettingsStaysFiniteAndInsideFullScale)
{
    const Parameters loud { { "volume", 12.0f }, { "grit", 1.0f }, { "tone", 1.0f }, { "eq_low", 12.0f },
                            { "eq_high", 12.0f }, { "reverb", 1.0f }, { "room", 1.0f }, { "sympathy", 1.0f },
                            { "bowing", 1.0f }, { "bend_range", 12.0f }, { "mpe_bend_range", 96.0f },
                            { "balance", 1.0f }, { "midi_mode", 0.0f } };

    std::vector<Parameters> variants;
    auto withExtra = [&loud] (Parameters extra)
    {
        auto p = loud;
        p.insert (p.end(), extra.begin(), extra.end());
        return p;
    };
    // Over the fingerboard with steel strings and MPE pressure (44.1 kHz); at
    // the bridge with a drifting bow, aftertouch and the fastest envelopes
    // (96 kHz); plucked at the bridge with mellow strings, a steep velocity
    // curve and long glides (192 kHz).
    variants.push_back (withExtra ({ { "contact", 0.0f }, { "tone_test", 2.0f }, { "bow_control", 0.0f } }));
    variants.push_back (withExtra ({ { "contact", 1.0f }, { "wood_tone", 2.0f }, { "a4", 466.0f }, { "bow_control", 5.0f },
                                     { "attack", 0.25f }, { "release", 0.25f } }));
    variants.push_back (withExtra ({ { "contact", 1.0f }, { "tone_test", 1.0f }, { "articulation", 1.0f },
                                     { "vel_curve", 1.0f }, { "glide", 600.0f } }));

    const double seconds = 10.0;
    const double rates[] = { 44100.0, 96000.0, 192000.0 };
    std::vector<Take> takes;
    for (size_t i = 0; i < variants.size(); ++i)
        takes.push_back ({ randomStream (0x5EED0000u + static_cast<uint32_t> (i), seconds),
                           settingsFor (seconds + 4.0, rates[i], 512, variants[i]) });

    const auto results = renderAll (takes);
    for (size_t i = 0; i < takes.size(); ++i)
    {
        const auto b = bounds (results[i]);
        EXPECT_TRUE (b.finite) << "variant " << i;
        EXPECT_LT (b.peak, 1.0f) << "variant " << i;
        EXPECT_GT (b.peak, 0.1f) << "variant " << i;
        // Nothing runs away: after the final all-off the room and the strings
        // die down (measured 53 to 149 dB below the playing level).
        EXPECT_LT (levelDb (results[i], seconds + 3.0, seconds + 4.0, rates[i]), levelDb (results[i], 1.0, seconds, rates[i]) - 30.0)
            << "variant " << i;
    }
}

TEST (PresetsAndExtremes, EveryFactoryPresetPlaysAPhrase)
{
    TemporaryDataFolder data;
    const auto processor = makeProcessor (data.folder);
    const auto& presets = processor->getPresetLibrary().factory;
    ASSERT_FALSE (presets.empty());

    std::vector<Take> takes;
    for (const auto& preset : presets)
    {
        Score s;
        // Presets whose bow follows a controller get that controller raised.
        const auto control = preset.params.find ("bow_control");
        const int bowControl = control == preset.params.end() ? 0 : static_cast<int> (control->second);
        if (bowControl == 2 || bowControl == 6)
            s.cc (0.0, 1, 100);
        else if (bowControl == 3)
            s.cc (0.0, 2, 100);
        else if (bowControl == 4)
            s.cc (0.0, 11, 100);
        else if (bowControl == 5)
            s.pressure (0.0, 100);

        // Single notes, a double stop, a natural harmonic of the E string (88).
        s.note (0.1, 0.4, 67, 90).note (0.55, 0.4, 74, 100).on (1.0, 62, 90).on (1.01, 69, 90).off (1.45, 62).off (1.45, 69);
        s.note (1.5, 0.4, 88, 100).note (1.95, 0.35, 81, 110);
        takes.push_back ({ s, settingsFor (2.6, 48000.0, 512, {}, presetKey (preset)) });
    }

    const auto results = renderAll (takes);
    for (size_t i = 0; i < takes.size(); ++i)
    {
        const auto b = bounds (results[i]);
        EXPECT_TRUE (b.finite) << presets[i].name;
        EXPECT_LT (b.peak, 1.0f) << presets[i].name;
        EXPECT_GT (levelDb (results[i], 0.1, 2.3), -40.0) << presets[i].name; // measured -33 to -12 dB

        // No offset: the mean stays far below the level (measured under 1e-4 of it).
        const auto m = mono (results[i]);
        double mean = 0.0;
        for (const float x : m)
            mean += x / static_cast<double> (m.size());
        EXPECT_LT (std::fabs (mean), 1e-3 * rms (m)) << presets[i].name;
    }
}
