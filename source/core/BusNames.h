#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The names of the input and output buses in each plug-in format.
//
// A VST2 host reads every pin's name ("<bus> L", "<bus> R" for a stereo bus,
// the bus name alone for a mono one) into a record whose short label has
// 8 bytes; the framework's VST2 wrapper copies up to 8 characters and the
// terminator there, so a name longer than 7 characters writes past the end
// of the host's record ("Output L" by one byte). VST2 pins are therefore
// "In L" ... "Out R"; every other format keeps "Input" and "Output".
struct BusNames
{
    const char* input;
    const char* output;
};

inline BusNames busNamesFor(juce::AudioProcessor::WrapperType format)
{
    if (format == juce::AudioProcessor::wrapperType_VST)
        return {"In", "Out"};
    return {"Input", "Output"};
}

// The names for the format this module was loaded as (set by the format's
// wrapper before it creates the processor).
inline BusNames busNamesOfThisFormat()
{
    return busNamesFor(juce::PluginHostType::getPluginLoadedAs());
}
