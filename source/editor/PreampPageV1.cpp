/*
 * Builds the full page first, then hides its Middle knob.
 */
#include "PreampPageV1.h"

PreampPageV1::PreampPageV1(VantoriaAudioProcessor& p, juce::AudioProcessorValueTreeState& t, int channel)
    : PreampPageBase(p, t, channel)
{
    hideKnob(middle);
}
