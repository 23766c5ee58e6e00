/*
 * Builds the full six-knob page of a channel and lets derived pages hide single knobs.
 */
#include "PreampPageBase.h"

#include "core/ParameterNames.h"

PreampPageBase::PreampPageBase(VantoriaAudioProcessor& p, juce::AudioProcessorValueTreeState& t, int channel)
    : BasicControls(p, t)
{
    const auto& names = ParameterNames::shared();
    const auto id = [&](int knob)
    { return names.preampKnobIds[channel * names.preampKnobNames.size() + knob]; };

    // Keep these calls in the enum's order: its values are offsets into the ids and, in
    // hideKnob(), indexes into knobs.
    addKnob(id(gain), "Gain", 0, Row::top);
    addKnob(id(bass), "Bass", 50, Row::bottom);
    addKnob(id(middle), "Middle", 150, Row::bottom);
    addKnob(id(treble), "Treble", 250, Row::bottom);
    addKnob(id(volume), "Volume", 100, Row::top);
    addKnob(id(level), "Level", 200, Row::top);
}

void PreampPageBase::hideKnob(Knob knob)
{
    knobs[static_cast<size_t>(knob)].setVisible(false);
}
