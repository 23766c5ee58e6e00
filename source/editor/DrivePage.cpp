/*
 * Builds a page of three knobs for one drive type.
 */
#include "DrivePage.h"

#include "core/ParameterNames.h"

DrivePage::DrivePage(VantoriaAudioProcessor& p, juce::AudioProcessorValueTreeState& t, int driveType)
    : BasicControls(p, t)
{
    const auto& names = ParameterNames::shared();
    // The ids lie type by type: with 3 names per type, Tone of type 1 is entry 1 * 3 + 1 = 4.
    const auto id = [&](int knob)
    { return names.driveKnobIds[driveType * names.driveKnobNames.size() + knob]; };

    addKnob(id(0), "Gain", 0, Row::bottom);
    addKnob(id(1), "Tone", 50, Row::top);
    addKnob(id(2), "Level", 100, Row::bottom);
}
