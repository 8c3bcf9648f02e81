#include "support/RenderedAudio.h"

#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

namespace
{
double levelDb (const juce::AudioBuffer<float>& audio, double from, double to, double rate = 48000.0)
{
    return 20.0 * std::log10 (rms (mono (audio, sampleAt (from, rate), sampleAt (to, rate))) + 1e-30);
}

// Energy of the spectral line at hz (+-3 %), relative to the whole spectrum, in dB.
double lineDb (const std::vector<double>& power, double hz, double rate = 48000.0)
{
    return 10.0 * std::log10 (bandEnergy (power, rate, hz * 0.97, hz * 1.03) / bandEnergy (power, rate, 0.0, rate / 2.0)
                              + 1e-30);
}
} // namespace

TEST (BowDynamics, VelocityBowControlPlaysLouderForHarderNotes)
{
    const int velocities[] = { 20, 45, 70, 100, 127 };
    std::vector<Take> takes;
    for (const int velocity : velocities)
    {
        Score s;
        s.on (0.1, 74, velocity);
        takes.push_back ({ s, settingsFor (1.6, 48000.0, 512, { { "bow_control", 1.0f }, { "reverb", 0.0f } }) });
    }

    // Measured -32.8, -27.7, -24.5, -21.7 and -19.6 dB.
    const auto results = renderAll (takes);
    double previous = -1000.0;
    for (size_t i = 0; i < takes.size(); ++i)
    {
        const double level = levelDb (results[i], 0.6, 1.6);
        EXPECT_GT (level, previous + 1.0) << "velocity " << velocities[i];
        previous = level;
    }
    EXPECT_GT (levelDb (results.back(), 0.6, 1.6) - levelDb (results.front(), 0.6, 1.6), 10.0);
}

TEST (BowDynamics, BreathControlIsSilentUntilTheBreathRises)
{
    Score s;
    s.on (0.1, 69, 110);
    s.cc (1.0, 2, 100);
    s.cc (2.0, 2, 0);
    const auto audio = renderScore (s, settingsFor (6.0, 48000.0, 512, { { "bow_control", 3.0f }, { "reverb", 0.0f } }));

    // A note with no breath moves no bow: not a single sample sounds.
    EXPECT_EQ (firstNonZero (audio), sampleAt (1.0, 48000.0));
    // Measured -25 dB with breath, -130 dB two seconds after it fell to 0.
    EXPECT_GT (levelDb (audio, 1.3, 2.0), -40.0);
    EXPECT_LT (levelDb (audio, 4.0, 6.0), levelDb (audio, 1.3, 2.0) - 60.0);
}

TEST (BowDynamics, OnlyTheTwoHighestNotesOfAThreeNoteChordSound)
{
    // 60 on G, 67 on D, 76 on E: a violin bows at most two strings at once.
    Score chord;
    chord.on (0.1, 60, 100).on (0.11, 67, 100).on (0.12, 76, 100);
    Score doubleStop;
    doubleStop.on (0.1, 60, 100).on (0.11, 67, 100);

    const Parameters parameters { { "reverb", 0.0f }, { "vibrato", 0.0f } };
    const auto results = renderAll ({ { chord, settingsFor (2.0, 48000.0, 512, parameters) },
                                      { doubleStop, settingsFor (2.0, 48000.0, 512, parameters) } });

    const auto chordSpectrum = powerSpectrum (mono (results[0], sampleAt (0.8, 48000.0)), 14);
    const auto doubleStopSpectrum = powerSpectrum (mono (results[1], sampleAt (0.8, 48000.0)), 14);
    const double c4 = 261.63, g4 = 392.0, e5 = 659.26;

    // Measured: C4 about 32 dB below its level in the double stop (the G
    // string still rings faintly through the body), E5 50 dB above it.
    EXPECT_LT (lineDb (chordSpectrum, c4), lineDb (doubleStopSpectrum, c4) - 20.0);
    EXPECT_GT (lineDb (chordSpectrum, e5), lineDb (doubleStopSpectrum, e5) + 30.0);
    EXPECT_NEAR (lineDb (chordSpectrum, g4), lineDb (doubleStopSpectrum, g4), 6.0);
}

TEST (BowDynamics, SustainPedalHoldsTheBowUntilItIsLifted)
{
    Score pedal;
    pedal.on (0.1, 69, 100).cc (0.4, 64, 127).off (0.8, 69).cc (2.5, 64, 0);
    Score none;
    none.on (0.1, 69, 100).off (0.8, 69);

    const Parameters parameters { { "reverb", 0.0f }, { "sympathy", 0.0f } };
    const auto results = renderAll ({ { pedal, settingsFor (5.0, 48000.0, 512, parameters) },
                                      { none, settingsFor (5.0, 48000.0, 512, parameters) } });

    // Measured: -24.6 dB held, -23.0 dB under the pedal, -92.6 dB without it,
    // and -150 dB once the pedal is up.
    const double held = levelDb (results[0], 0.4, 0.8);
    // Released under the pedal, the note plays on at its level; without the
    // pedal it is gone.
    EXPECT_NEAR (levelDb (results[0], 1.5, 2.5), held, 6.0);
    EXPECT_LT (levelDb (results[1], 1.5, 2.5), held - 50.0);
    // Lifting the pedal with no key down releases the bow as a note off would.
    EXPECT_LT (levelDb (results[0], 4.0, 5.0), held - 60.0);
}
