#pragma once

#include "BasicControls.h"

// Master, Level, Presence and Depth of one power tube type ("6L6" or "EL34"):
// Master and Level on top, Presence and Depth staggered below them.
class PowerampPage : public BasicControls
{
public:
    PowerampPage(VantoriaAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree, int tubeType);
};
