#pragma once

#include "DiMeasures.h"
#include "GuitarDi.h"

#include <vector>

// A factory preset playing a DI track through the real processor, as a host
// plays a mono track: mono buses, live (the preset's "Oversampling"), blocks
// of 64 samples. The output is aligned with the track (the oversampling
// latency dropped); the gate's state is read after every block from what the
// processor publishes to the window.
struct PresetRender
{
    std::vector<float> output;
    DiMeasures::GateTimeline gate;
    bool gateOn = false; // the preset's "Gate On"
};

namespace juce
{
class File;
}

// withGate false plays the preset with "Gate On" off; throws
// std::runtime_error when the preset does not load.
PresetRender renderFactoryPreset(int index, const GuitarDi::Track& di, bool withGate = true);
PresetRender renderPresetFile(const juce::File& file, const GuitarDi::Track& di, bool withGate = true);
