#pragma once

#include "PreampPageBase.h"

// A channel without a Volume control ("CH3", "CH4").
class PreampPageV2 : public PreampPageBase
{
public:
    PreampPageV2(VantoriaAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree, int channel);
};
