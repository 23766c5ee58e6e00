#pragma once

#include "BasicControls.h"

// Gain, Tone and Level of one drive pedal ("TS" or "SD"): Tone on top between
// Gain and Level below it.
class DrivePage : public BasicControls
{
public:
    DrivePage(VantoriaAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree, int driveType);
};
