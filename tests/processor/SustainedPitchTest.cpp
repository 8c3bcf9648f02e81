#include "support/RenderedAudio.h"

#include <gtest/gtest.h>

using namespace tovalin;
using namespace tovalin::test;

// A held note without vibrato, once its onset and the learned intonation have
// settled, sounds within 5 cents of equal temperament, and an open string at
// its pure fifth from A (measured within 0.1 cent, so 1.5 cents tell the pure
// fifths from equal temperament, which puts G 3.9 cents higher). The window (1 to 3.5 s) lies before the first bow
// change; the pitch noise of the bow (a few cents, slowly wandering) stays in
// the measurement. "Wood" keeps the contact point still: with the drifting bow
// of "Wood + Bow Drift" the pitch moves with the contact point as well.
TEST (SustainedPitch, StoppedAndOpenNotesAcrossTuningsAndRates)
{
    struct Case
    {
        double rate;
        float a4;
        int note;
        bool open; // bowed on the open string (vibrato 0 keeps open notes open)
    };
    const Case cases[] = {
        { 48000.0, 440.0f, 55, true },   { 48000.0, 440.0f, 56, false },  { 48000.0, 440.0f, 62, true },
        { 48000.0, 440.0f, 64, false },  { 48000.0, 440.0f, 69, true },   { 48000.0, 440.0f, 71, false },
        { 48000.0, 440.0f, 76, true },   { 48000.0, 440.0f, 86, false },  { 48000.0, 440.0f, 93, false },
        { 48000.0, 440.0f, 100, false }, { 44100.0, 415.0f, 58, false },  { 44100.0, 415.0f, 62, true },
        { 44100.0, 415.0f, 79, false },  { 44100.0, 415.0f, 100, false }, { 96000.0, 466.0f, 55, true },
        { 96000.0, 466.0f, 67, false },  { 96000.0, 466.0f, 76, true },   { 96000.0, 466.0f, 91, false },
        { 96000.0, 466.0f, 100, false }, { 192000.0, 440.0f, 60, false }, { 192000.0, 440.0f, 69, true },
        { 192000.0, 440.0f, 100, false },
    };

    std::vector<Take> takes;
    for (const auto& c : cases)
    {
        Score s;
        s.on (0.0, c.note, 100);
        takes.push_back ({ s, settingsFor (3.5, c.rate, 512,
                                           { { "vibrato", 0.0f }, { "reverb", 0.0f }, { "wood_tone", 1.0f }, { "a4", c.a4 } }) });
    }

    const auto results = renderAll (takes);
    double worstStopped = 0.0, worstOpen = 0.0;
    for (size_t i = 0; i < takes.size(); ++i)
    {
        const auto& c = cases[i];
        constexpr double openRatio[4] = { 4.0 / 9.0, 2.0 / 3.0, 1.0, 1.5 }; // G, D, A, E
        const double expected = c.open ? c.a4 * openRatio[(c.note - 55) / 7] : c.a4 * std::exp2 ((c.note - 69) / 12.0);

        const auto sustain = mono (results[i], sampleAt (1.0, c.rate), sampleAt (3.5, c.rate));
        const double error = cents (peakFrequency (sustain, c.rate, expected) / expected);
        auto& worst = c.open ? worstOpen : worstStopped;
        worst = std::max (worst, std::fabs (error));
        EXPECT_NEAR (error, 0.0, c.open ? 1.5 : 5.0) << "note " << c.note << " at a4 " << c.a4 << " Hz, " << c.rate << " Hz";
    }
    RecordProperty ("worstStoppedCents", std::to_string (worstStopped));
    RecordProperty ("worstOpenCents", std::to_string (worstOpen));
}
