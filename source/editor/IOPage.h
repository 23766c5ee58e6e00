#pragma once

#include "BasicControls.h"

// One gain knob ("Input" or "Output"), labelled with its parameter's name.
class IOPage : public BasicControls
{
public:
    IOPage(VantoriaAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree,
           const juce::String& parameterId);
};
