#pragma once

#include <cstdint>

// A channel's knobs as whole percentages (0..100), each field named after
// its knob.
struct PreampKnobs
{
    std::uint8_t gain = 50, bass = 50, middle = 50, treble = 50, volume = 50, level = 50;
};

// A channel's knobs as its circuit takes them: each pot's wiper position,
// 0.001..0.999 (a pot at 0 or 1 would short or open an element). Level acts
// outside the circuit.
struct PreampKnobPositions
{
    double gain, bass, middle, treble, volume;
};
