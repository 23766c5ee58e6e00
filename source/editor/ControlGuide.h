#pragma once

#include "ValueText.h"

#include <juce_core/juce_core.h>

#include <map>

// What the window tells a player about a control: a tooltip in a guitarist's
// words, and the unit its value is shown in. Keyed by parameter identifier
// ("Preamp CH2 Gain", "Gate Release").
namespace ControlGuide
{
// Empty for an identifier the window does not show.
juce::String tooltip(const juce::String& parameterId);

struct Display
{
    ValueText::Unit unit = ValueText::Unit::none;
    int decimals = 0;
    // The end of the travel where the control does nothing ("Off"), if any.
    bool offAtMinimum = false;
    bool offAtMaximum = false;
};
Display display(const juce::String& parameterId);

// The value as the window shows it: "0.0 dB", "Off", "8.0 kHz", "50".
juce::String valueText(const juce::String& parameterId, double value, double minimum, double maximum);
} // namespace ControlGuide
