/*
 * Draws a round light whose colour, tooltip and title follow one flag, which setLit changes
 * together with them.
 */
#include "StatusLight.h"

#include "Palette.h"

StatusLight::StatusLight(juce::Colour litColour, juce::String lit_, juce::String dark_)
    : colour(litColour), litText(std::move(lit_)), darkText(std::move(dark_))
{
    setInterceptsMouseClicks(false, false);
    // `lit` starts false and setLit(false) would return early, so the dark texts are set here.
    setTooltip(darkText);
    setTitle(darkText);
}

void StatusLight::setLit(bool on)
{
    if (on == lit)
        return;
    lit = on;
    setTooltip(lit ? litText : darkText);
    setTitle(lit ? litText : darkText);
    repaint();
}

void StatusLight::paint(juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced(1.0f);
    g.setColour(lit ? colour : juce::Colour(Palette::darkPanel));
    g.fillEllipse(area);
    g.setColour(juce::Colour(Palette::scaleText));
    g.drawEllipse(area, 1.0f);
}
