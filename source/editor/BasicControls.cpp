/*
 * Builds a page of knobs in two steps: addKnob appends a bound knob and its cell, and resized
 * later turns the cells into bounds. The two vectors run in parallel, so entry i of cells must
 * describe entry i of knobs.
 */
#include "BasicControls.h"

BasicControls::BasicControls(VantoriaAudioProcessor& p, juce::AudioProcessorValueTreeState& t)
    : processor(p), tree(t)
{
}

void BasicControls::addKnob(const juce::String& parameterId, const juce::String& name, int cellX, Row row)
{
    knobs.push_back(makeKnob(*this, tree, parameterId, name));
    cells.push_back({cellX, row});
}

void BasicControls::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

void BasicControls::resized()
{
    contentArea = getLocalBounds();
    contentArea.removeFromBottom(juce::jmin(contentArea.getHeight(), bottomStripHeight));

    const auto cellHeight = contentArea.getHeight() / 2;
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // Clamping x keeps the cell width from going negative: in a 250-pixel content area, a knob
        // at 200 gets 50 pixels and one at 300 gets none.
        const auto x = juce::jmin(cells[i].x, contentArea.getWidth());
        const auto y = cells[i].row == Row::top ? 0 : cellHeight;
        const juce::Rectangle<int> cell{x, y, juce::jmin(knobWidth, contentArea.getWidth() - x), cellHeight};

        const auto nameHeight = juce::jmin(cell.getHeight(), labelHeight);
        knobs[i].label->setBounds(cell.getX(), cell.getY(), cell.getWidth(), nameHeight);
        knobs[i].slider->setBounds(cell.getX() + 7, cell.getY() + nameHeight + 7,
                                   juce::jmax(cell.getWidth() - 14, 0),
                                   juce::jmax(cell.getHeight() - nameHeight - 14, 0));
    }
}
