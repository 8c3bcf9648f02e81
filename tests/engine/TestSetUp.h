#pragma once

#include "engine/ViolinEngine.h"

namespace tovalin
{

// How tests put the engine and its components into situations that playing
// reaches only by long runs or by chance, or not at all: a clock moved by
// hand, notes held without being planned, a bow near the tip of its hair, a
// string still sounding at a given level, a poisoned filter state. Each class
// it reaches into names it as its one friend. Tests read what follows
// through view(); of() gives the writable counterpart of a view, with the
// same names, for setting a situation up.
struct TestSetUp
{
    struct NotesState
    {
        NoteRing& ring;
        NotePlanner::State& state;
    };

    struct ModulatorsState
    {
        uint32_t& bowRandom;
        SlowNoise<Modulators::laneCount>& noise;
    };

    struct BowState
    {
        Bow::State& state;
        bool& continuousControl;
    };

    struct VibratoState
    {
        Vibrato::Stroke& stroke;
        float& phase;
        float& strokeTimer;
    };

    struct StringsState
    {
        StringVoice (&voices)[stringCount];
        StringWaveguides& waveguides;
        StringWaveguides::Inputs& inputs;
    };

    struct ExcitationState
    {
        BodyExcitation::State& state;
    };

    struct OutputState
    {
        OutputChain::State& state;
        HalfbandDecimator& decimatorLeft;
        StateVariableFilter (&brightness)[2];
        MaterialResonanceBank& materialBank;
        WoodBody& woodBody;
        ShelfFilter& bass;
        ShelfFilter& treble;
        Reverb* reverb;
    };

    struct EngineState
    {
        double& time;
        uint32_t& noteRandom;
        NotesState notes;
        ModulatorsState modulators;
        BowState bow;
        VibratoState vibrato;
        StringsState strings;
        ExcitationState excitation;
        BodyResonator& body;
        OutputState output;
    };

    static NotesState of (NotePlanner& n) { return { n.ring, n.state }; }
    static ModulatorsState of (Modulators& m) { return { m.bowRandom, m.noise }; }
    static BowState of (Bow& b) { return { b.state, b.continuousControl }; }
    static VibratoState of (Vibrato& v) { return { v.stroke, v.phase, v.strokeTimer }; }
    static StringsState of (BowedStrings& s) { return { s.voices, s.waveguides, s.inputs }; }
    static ExcitationState of (BodyExcitation& x) { return { x.state }; }

    static OutputState of (OutputChain& o)
    {
        return { o.state, o.decimatorLeft, o.brightness, o.materialBank, o.woodBody, o.bass, o.treble, o.reverb.get() };
    }

    static EngineState of (ViolinEngine& e)
    {
        return { e.time, e.noteRandom, of (e.notes), of (e.modulators), of (e.bow), of (e.vibrato), of (e.strings),
                 of (e.excitation), e.body, of (e.output) };
    }

    // The engine's vibrato and strings themselves, for tests that start a
    // stroke's vibrato or plan a note on a string with the engine's values,
    // as note handling does.
    static Vibrato& vibrato (ViolinEngine& e) { return e.vibrato; }
    static BowedStrings& strings (ViolinEngine& e) { return e.strings; }
};

} // namespace tovalin
