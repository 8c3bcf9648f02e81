#pragma once

namespace tovalin
{

// The instrument-wide controller values that MIDI and the wheel parameters
// set; a reset keeps them.
struct Controllers
{
    float modWheel = 0.0f;   // controller 1, or the "mod_wheel" parameter
    float breath = 0.0f;     // controller 2
    float expression = 1.0f; // controller 11
    float pressure = 0.0f;   // channel pressure on the global channel
    float pitchBend = 0.0f;  // -1..1, global pitch bend or the "pitch_bend" parameter
    bool sustain = false;    // controller 64
};

} // namespace tovalin
