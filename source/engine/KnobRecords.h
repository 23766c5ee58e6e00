#pragma once

#include "models/PreampKnobs.h"

#include <algorithm>
#include <cstdint>

// Knobs as whole percentages (0..100), one record per pedal, channel
// (PreampKnobs, beside the circuits that take it) and tube, each field named
// after the knob it is.
struct DriveKnobs
{
    std::uint8_t gain = 0, tone = 50, level = 50;
};

struct PowerAmpKnobs
{
    std::uint8_t master = 30, level = 50, presence = 50, depth = 50;
};

// A knob as a pot's wiper position: 0.01 per percent, kept off the track's
// ends (a pot at 0 or 1 would short or open an element of the circuit).
inline float knobToUnit(std::uint8_t percent)
{
    const float u = static_cast<float>(percent * 0.01);
    return std::clamp(u, 0.001f, 0.999f);
}
