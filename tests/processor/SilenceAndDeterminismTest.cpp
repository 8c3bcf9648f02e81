#include "support/RenderedAudio.h"

#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace
{
// A phrase that exercises everything that depends on event timing: notes off
// the block grid, legato, a three-note chord and its re-ranking, the sustain
// pedal, mod wheel, pitch bend, pressure and the pizzicato key switches.
Score busyPhrase()
{
    Score s;
    s.note (0.1003, 0.45, 62, 90).note (0.52, 0.40, 66, 70).note (0.9, 0.3, 69, 110);
    s.on (1.25, 60, 80).on (1.262, 67, 85).on (1.271, 76, 100);
    s.cc (1.4, 1, 90).bend (1.5, 10000).pressure (1.55, 70);
    s.cc (1.7, 64, 127).off (1.8, 60).off (1.8, 67).off (1.81, 76).cc (2.1, 64, 0);
    s.bend (2.2, 8192).cc (2.2, 1, 0);
    s.note (2.3, 0.05, 25, 100); // pizzicato from here on
    s.note (2.4, 0.2, 71, 127).note (2.61, 0.2, 79, 60);
    s.note (2.85, 0.05, 24, 100); // back to the bow
    s.note (2.9, 0.6, 88, 100);
    return s;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int& firstDifference)
{
    firstDifference = -1;
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return false;
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (a.getSample (c, i) != b.getSample (c, i)) // bit for bit; the output holds no NaN
            {
                firstDifference = i;
                return false;
            }
    return true;
}
} // namespace

TEST (RenderedSilence, NothingSoundsBeforeTheFirstNote)
{
    struct Case
    {
        double rate;
        const char* preset;
        Parameters parameters;
    };
    const Case cases[] = {
        { 48000.0, "", {} }, // the default preset, reverb on
        { 44100.0, "factory/Concert Hall", {} },
        { 96000.0, "factory/Mellow Wood",
          { { "volume", 12.0f }, { "eq_low", 9.0f }, { "eq_high", -7.0f }, { "sympathy", 1.0f }, { "reverb", 1.0f } } },
    };

    const double noteTime = 0.7013;
    std::vector<Take> takes;
    for (const auto& c : cases)
    {
        Score s;
        s.note (noteTime, 0.3, 69, 100);
        takes.push_back ({ s, settingsFor (1.2, c.rate, 256, c.parameters, c.preset) });
    }

    const auto results = renderAll (takes);
    for (size_t i = 0; i < takes.size(); ++i)
    {
        const double rate = cases[i].rate;
        // The first non-zero sample is the note's own first sample, or
        // within the first millisecond after it.
        const int first = firstNonZero (results[i]);
        EXPECT_GE (first, sampleAt (noteTime, rate)) << "case " << i;
        EXPECT_LT (first, sampleAt (noteTime + 0.001, rate)) << "case " << i;
    }
}

// Every filter, delay and resonator state is flushed to 0 below 1e-15, so a
// released note ends in exact silence. The released string rings on as an
// open string, though, and takes long to decay that far. Measured at 48 kHz
// after a bowed note of velocity 100 (the string it rang on in brackets):
// with "sympathy" 0, exact silence comes 12 s after the release (E), 17 s (A),
// 24 s (D) or 35 s (G); with "sympathy" 1 the open strings ring along and it
// comes 35 to 37 s after any note; a bowed open G takes 46 s either way.
TEST (RenderedSilence, ExactlySilentSecondsAfterTheLastRelease)
{
    struct Case
    {
        float sympathy;
        std::vector<int> notes;
        double wait; // seconds from the last release until every sample is 0
    };
    const Case cases[] = {
        { 0.0f, { 81, 86, 88 }, 15.0 },
        { 1.0f, { 64, 69, 74, 79, 81 }, 42.0 },
    };

    std::vector<Take> takes;
    std::vector<double> releases;
    for (const auto& c : cases)
    {
        Score s;
        double t = 0.2;
        for (const int note : c.notes)
        {
            s.note (t, 0.35, note, 100);
            t += 0.4;
        }
        const double release = t - 0.05;
        releases.push_back (release);
        takes.push_back ({ s, settingsFor (release + c.wait + 1.0, 48000.0, 512,
                                           { { "reverb", 0.0f }, { "sympathy", c.sympathy } }) });
    }

    const auto results = renderAll (takes);
    for (size_t i = 0; i < takes.size(); ++i)
    {
        const int release = sampleAt (releases[i], 48000.0);
        // A real tail first, then nothing at all.
        EXPECT_GT (firstNonZero (results[i], release + 24000), 0) << "case " << i;
        EXPECT_LE (endOfSound (results[i]), sampleAt (releases[i] + cases[i].wait, 48000.0))
            << "case " << i << ": still sounding " << (endOfSound (results[i]) - release) / 48000.0
            << " s after the release";
    }
}

TEST (RenderedDeterminism, SameMidiGivesTheSameSamplesAgainAndAtEveryBlockSize)
{
    const auto score = busyPhrase();
    TemporaryDataFolder data;
    auto processor = makeProcessor (data.folder);

    const auto reference = tools::render (*processor, score.events, settingsFor (3.6, 48000.0, 512)).audio;
    ASSERT_GT (bounds (reference).peak, 0.01f);

    // Again on the same processor: a fresh prepareToPlay starts from scratch.
    int difference = -1;
    const auto again = tools::render (*processor, score.events, settingsFor (3.6, 48000.0, 512)).audio;
    EXPECT_TRUE (identical (reference, again, difference)) << "first difference at sample " << difference;

    for (const int blockSize : { 1, 17, 64, 4096 })
    {
        const auto audio = tools::render (*processor, score.events, settingsFor (3.6, 48000.0, blockSize)).audio;
        EXPECT_TRUE (identical (reference, audio, difference))
            << "block size " << blockSize << ": first difference at sample " << difference;
    }
}
