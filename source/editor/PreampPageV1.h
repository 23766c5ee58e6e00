#pragma once

#include "PreampPageBase.h"

// A channel without a Middle control ("CH2").
class PreampPageV1 : public PreampPageBase
{
public:
    PreampPageV1(VantoriaAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree, int channel);
};
