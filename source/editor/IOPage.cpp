/*
 * Builds a single-knob page, using the parameter id as the label too.
 */
#include "IOPage.h"

IOPage::IOPage(VantoriaAudioProcessor& p, juce::AudioProcessorValueTreeState& t,
               const juce::String& parameterId)
    : BasicControls(p, t)
{
    addKnob(parameterId, parameterId, 0, Row::top);
}
