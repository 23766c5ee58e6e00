/*
 * Builds the full page first, then hides its Volume knob.
 */
#include "PreampPageV2.h"

PreampPageV2::PreampPageV2(VantoriaAudioProcessor& p, juce::AudioProcessorValueTreeState& t, int channel)
    : PreampPageBase(p, t, channel)
{
    hideKnob(volume);
}
