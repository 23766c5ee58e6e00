#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A small round light that says one thing about the sound (the gate is
// shut): lit in its colour, dark otherwise, with a tooltip and a title for
// screen readers that say which.
class StatusLight : public juce::Component, public juce::SettableTooltipClient
{
public:
    StatusLight(juce::Colour litColour, juce::String litText, juce::String darkText);

    void setLit(bool lit);
    bool isLit() const { return lit; }

    void paint(juce::Graphics& g) override;

private:
    juce::Colour colour;
    juce::String litText, darkText;
    bool lit = false;
};
