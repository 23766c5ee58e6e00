/*
 * Builds a page of four knobs for one power tube type.
 */
#include "PowerampPage.h"

#include "core/ParameterNames.h"

PowerampPage::PowerampPage(VantoriaAudioProcessor& p, juce::AudioProcessorValueTreeState& t, int tubeType)
    : BasicControls(p, t)
{
    const auto& names = ParameterNames::shared();
    // The ids lie type by type: with 4 names per type, Presence of type 1 is entry 1 * 4 + 2 = 6.
    const auto id = [&](int knob)
    { return names.powerAmpKnobIds[tubeType * names.powerAmpKnobNames.size() + knob]; };

    addKnob(id(0), "Master", 0, Row::top);
    addKnob(id(1), "Level", 100, Row::top);
    addKnob(id(2), "Presence", 50, Row::bottom);
    addKnob(id(3), "Depth", 150, Row::bottom);
}
