#pragma once

#include "engine/NoteRing.h"
#include "engine/StringWaveguides.h"
#include "engine/StringTable.h"
#include "engine/StringVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace tovalin
{

// What the bow and the left hand do to the strings in one internal sample.
struct StringControls
{
    bool used[stringCount] = {};     // the bow is on the string
    float engagementTarget = 1.0f;   // 1, or 0.65 with two strings under the bow
    float distance = stringAndBow.referenceDistance; // bow to bridge, fraction of the open string
    float force = 0.0f;              // F
    float velocity = 0.0f;           // V
    float graininess = 0.0f;         // rosin noise on the slip velocity
    float vibratoCents = 0.0f;
    float noiseCents = 0.0f;         // the pitch's slow wandering
    float bodyFeedback = 0.0f;       // the body's feedback of the previous sample

    // The newest held note on each string: whether there is one, its bend in
    // semitones and whether the engine's vibrato stays off it.
    bool held[stringCount] = {};
    float bend[stringCount] = {};
    bool noVibrato[stringCount] = {};

    bool early = true;               // no more than 0.25 s since the stroke began
    float gritRoughness = 0.5f;
    float gritWobble = 1.0f;
    float sympatheticResonance = 1.0f;
    float idealCycle = 1.0f;
    float attackIdealShare = 0.0f;   // (1 - idealCycle) x clamp (idealCycle / 0.27, 0, 1): the attack's extra share of the ideal cycle
    bool stringBalance = false;

    void setIdealCycle (float q) noexcept
    {
        idealCycle = q;
        attackIdealShare = (1.0f - q) * std::clamp (q / 0.27f, 0.0f, 1.0f);
    }
};

// The four strings under the bow (G, D, A, E): their waveguides, and each
// string's voice, which tunes it to the note, applies the bow, plucks it, and
// learns the bow force and intonation from its stick-slip cycle. Unbowed
// strings ring along with the body.
struct BowedStrings
{
    // Sizes the strings' delay lines. Allocates: only while audio is stopped.
    void prepare (double internalRate);

    // Frees the delay lines, E first.
    void release() noexcept;

    // Silences the strings and puts every voice back to its starting values.
    void reset() noexcept;

    // Tunes the strings in pure fifths from A4 and puts every voice back on
    // its open string.
    void tune (float a4) noexcept;

    struct Output
    {
        float sum;      // the strings' output for the body
        float slipFeed; // how much bow noise the slipping strings send into the body
    };

    // The engine renders a part (a run of samples between two events).
    void beginPart() noexcept { rest.forget(); }

    // One internal sample of all four strings, with the engine's kernels (the
    // portable code when there are none).
    Output process (const StringControls& controls, const EngineKernels* kernels = nullptr) noexcept;

    // Sets a string's voice to a note (its pitch, finger and glide, and a
    // small random onset offset: two draws from the note stream).
    void planNote (const HeldNote& note, bool legato, float a4, float glideMs, uint32_t& noteRandom) noexcept;

    void pluck (int32_t stringIndex, float amplitude) noexcept;
    void letRing (int32_t stringIndex) noexcept { voices[stringIndex].ringing = true; }

    // A new stroke's attack on one string, or (at a bow change) on every
    // string the bow is on.
    void startAttack (int32_t stringIndex) noexcept;
    void restartAttacksUnderTheBow() noexcept;

    float activity (int32_t stringIndex) const noexcept { return waveguides.activity (stringIndex); }

    // Whether process() would find the strings settled at rest for a sample
    // with this bow force, these strings under the bow and this feedback from
    // the body. Such a sample reads nothing else of its controls but the
    // bow's distance, so a caller may take it through stepSettled instead and
    // leave the rest of the controls (the vibrato, the pitch noise, the grit)
    // uncomputed.
    bool staysSettled (const bool (&used)[stringCount], float force, float bodyFeedback) const noexcept
    {
        return rest.settled && Rest::quiet (used, force, bodyFeedback);
    }

    // That sample, with the bow at this distance: exactly what process()
    // does with it. The strings give 0.
    Output stepSettled (float distance) noexcept;

    // What a reset leaves as it is and playing moves on, which the engine
    // carries over a recovery: the contacts' jitters.
    struct Carried
    {
        float jitterA[stringCount], jitterB[stringCount];
    };

    Carried carried() const noexcept
    {
        // Element by element: four floats are not worth a call to memmove,
        // and the engine takes this after every output sample.
        Carried c;
        for (int i = 0; i < stringCount; ++i)
        {
            c.jitterA[i] = waveguides.contactA.jitter[i];
            c.jitterB[i] = waveguides.contactB.jitter[i];
        }
        return c;
    }

    void carry (const Carried& c) noexcept
    {
        std::copy (std::begin (c.jitterA), std::end (c.jitterA), waveguides.contactA.jitter);
        std::copy (std::begin (c.jitterB), std::end (c.jitterB), waveguides.contactB.jitter);
    }

    // After a non-finite output: a pluck still waiting for the waveguides,
    // which a reset keeps, is dropped.
    void recover() noexcept { std::fill (std::begin (waveguides.pluckInput), std::end (waveguides.pluckInput), 0.0f); }

    // Inspection: the voices, the waveguides and the open strings' tuning,
    // read-only.
    struct View
    {
        const StringVoice (&voices)[stringCount];
        const StringWaveguides& waveguides;
        const float (&openFrequency)[stringCount];
    };

    View view() const noexcept { return { voices, waveguides, openFrequency }; }

private:
    // Tests set voices and waveguides by hand (a string stopped at a pitch,
    // one still sounding at a level, a poisoned line) and step the waveguides
    // alone with inputs of their own; only they define it.
    friend struct TestSetUp;

    StringWaveguides waveguides;
    StringVoice voices[stringCount];
    VoiceMemo voiceMemo;
    StringWaveguides::Inputs inputs; // what the voices hand the waveguides in a sample
    float openFrequency[stringCount] = {};
    float balanceLow[stringCount] = {}; // the strings' lows with "String Balance" on

    // The voice's step in two halves around the waveguides' step: tunes and
    // drives string i (its inputs, returning its coupling to the body), then
    // hears it (returning its output, and tracking its stick-slip cycle).
    float driveString (int i, const StringControls& c) noexcept;
    float hearString (int i, const StringControls& c, float coupling, float force) noexcept;

    // hearString's tracking of the stick-slip cycle, for a string the bow
    // plays: out of line, so that the other strings' hearing stays short.
    void trackCycle (int i, const StringControls& c) noexcept;

    // The strings' shortcuts at rest: when they may be taken, and what they
    // remember of the part's earlier samples. A shortcut does exactly what
    // the full step does to the strings, bit for bit; it only skips what
    // cannot change. Three of them, from the widest:
    // - settled: all four strings came to rest in this part and nothing has
    //   reached them since; a sample moves only their engagements (until
    //   those settle) and their tuning after the bow's distance
    //   (stepSettled). The engine then leaves the strings' other controls
    //   uncomputed (staysSettled).
    // - all at rest: silent strings, each resting and out of the bow's reach,
    //   that nothing reaches (restAll): the step that settles them.
    // - one string resting beside others that play: its voice's step is
    //   driveRestingString.
    struct Rest
    {
        // Nothing reaches the strings: no bow force, no string under the
        // bow, no feedback from the body.
        static bool quiet (const bool (&used)[stringCount], float force, float bodyFeedback) noexcept
        {
            return force == 0.0f && bodyFeedback == 0.0f && ! (used[0] || used[1] || used[2] || used[3]);
        }

        // String i has nothing of its own going on: no bow, no note, no
        // glide, pluck, onset offset or attack, not stopped.
        static bool stringResting (const StringVoice& v, const StringControls& c, int i) noexcept
        {
            return ! c.used[i] && ! c.held[i] && ! v.ringing && ! (v.glideRate > 0.0f) && ! (v.pluckAmplitude > 0.0f)
                   && v.onsetCents == 0.0f && ! (v.attackWindow > 0.0f) && v.targetFingerStop <= 0.0f;
        }

        // A resting string that the bow's velocity cannot reach with the
        // engagement it will have, and whose balance low-pass (when it runs)
        // holds nothing.
        static bool stringAsleep (const StringVoice& v, const StringControls& c, int i, float nextEngagement,
                                  float balanceLow) noexcept
        {
            return stringResting (v, c, i) && nextEngagement <= 0.001f && (! c.stringBalance || balanceLow == 0.0f);
        }

        bool settled = false;          // all four came to rest in this part and nothing has moved since
        bool engagementsStill = false; // and every engagement has settled on its last value
        bool stringRested[stringCount] = {}; // string i rested in this part's previous sample

        // What they remember of earlier samples no longer holds (a new part,
        // or voices set anew).
        void forget() noexcept
        {
            settled = false;
            std::fill (std::begin (stringRested), std::end (stringRested), false);
        }
    };

    Rest rest;

    // The shortcuts' steps (see Rest). restAll returns false, having changed
    // nothing, unless all four strings may rest.
    bool restAll (const StringControls& c) noexcept;
    float driveRestingString (int i, const StringControls& c) noexcept;

    // The phases of driveString. The pitch's offsets from the voice's log
    // frequency: a bend in semitones and cents, and the cents (ref) that the
    // nominal frequency leaves out; and what the contacts take from the
    // ideal cycle: the blend between the friction and that cycle, and
    // whether the cycle sticks.
    struct PitchOffsets
    {
        float bend, cents, ref;
    };

    struct IdealCycle
    {
        float blend;
        bool idealSticking;
    };

    void glide (StringVoice& v) noexcept;
    bool followRelease (int i, const StringControls& c, float activity) noexcept; // whether the string has stopped ringing
    PitchOffsets pitchOffsets (int i, const StringControls& c, bool finished) noexcept;
    void stepPluck (int i) noexcept;
    float followStroke (int i, const StringControls& c, float activity) noexcept; // the string's coupling to the body
    IdealCycle clockIdealCycle (int i, const StringControls& c, float force) noexcept;
    void handInputs (int i, const StringControls& c, float force, float coupling, IdealCycle cycle) noexcept;

    // The waveguide's tuning follows the pitch, the bow position and the
    // finger, but it is costly: only when one has moved.
    void tuneIfMoved (int i, const StringControls& c, float stop) noexcept
    {
        const StringVoice& v = voices[i];
        const float f = v.frequency;

        if (std::fabs (f - v.tunedFor.frequency) > 2.0e-5f * f
            || std::fabs (c.distance - v.tunedFor.bowPosition) > 1.0e-4f
            || std::fabs (stop - v.tunedFor.stop) > 1.0e-6f)
            retune (i, c.distance, stop);
    }

    void retune (int i, float distance, float stop) noexcept;

    // The bow force on string i: the closer the bow to the bridge, the more
    // force the string needs.
    float stringForce (int i, const StringControls& c) noexcept
    {
        const StringVoice& v = voices[i];
        const float relativeBowPosition = waveguides.relativeBowPosition[i];
        auto& memo = voiceMemo;

        if (relativeBowPosition != memo.forceFactorPosition[i])
        {
            memo.forceFactorPosition[i] = relativeBowPosition;
            memo.forceFactor[i] = std::pow (relativeBowPosition / stringAndBow.referenceDistance, -1.25f);
        }

        return memo.forceFactor[i] * c.force * v.engagement * stringTable[i].forceWeight * v.forceTrim;
    }

    float dt = 0.0f;
    float rate = 0.0f;
    float engagementCoef = 0.0f;   // 1 - exp(-dt / 0.012)
    float pluckPole = 0.0f;
    float onsetCentsDecay = 0.0f;
    float balanceLowPole = 0.0f;
};

} // namespace tovalin
