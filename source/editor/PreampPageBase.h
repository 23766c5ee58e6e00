#pragma once

#include "BasicControls.h"

// The six knobs of one preamp channel, in two staggered rows: Gain, Volume and
// Level on top, Bass, Middle and Treble below. Channels whose circuit lacks a
// control derive from this page and hide that knob; a hidden knob stays bound
// to its parameter.
class PreampPageBase : public BasicControls
{
public:
    enum Knob
    {
        gain,
        bass,
        middle,
        treble,
        volume,
        level
    };

    PreampPageBase(VantoriaAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree, int channel);

protected:
    void hideKnob(Knob knob);
};
