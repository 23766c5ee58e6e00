#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A complete setting of the amp: the value of every parameter in its own
// units (decibels, 0..100, 0 or 1, a choice index), in the order the
// processor lists its parameters, with exactly one member of each selection
// group on.
struct Preset
{
    juce::String name;
    std::vector<float> values;
    // What reading it had to forgive, one short phrase each ("ignored the
    // unknown parameter \"Drive TS Bite\""); empty for a preset read as written.
    juce::StringArray adjustments;
};
