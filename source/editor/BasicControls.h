#pragma once

#include "ControlRecord.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

class VantoriaAudioProcessor;

// A page of knobs for one member of a selection group (or for one gain). The
// page keeps a 30-pixel strip free at its bottom; the rest is its content
// area, split into two rows of 100-pixel cells. Each knob is placed in the
// cell its page gives it: its name on top, the dial below, inset by 7 pixels.
class BasicControls : public juce::Component
{
public:
    BasicControls(VantoriaAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree);

    void paint(juce::Graphics& g) override;
    void resized() override;

    const std::vector<KnobControl>& getKnobs() const { return knobs; }
    juce::Rectangle<int> getContentArea() const { return contentArea; }

protected:
    enum class Row
    {
        top,
        bottom
    };

    // Adds a knob bound to `parameterId`, labelled `name`, in the cell that
    // starts at `cellX` in `row`.
    void addKnob(const juce::String& parameterId, const juce::String& name, int cellX, Row row);

    VantoriaAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& tree;

    const int labelHeight = 20;
    const int bottomStripHeight = 30;
    const int knobWidth = 100;
    const int valueBoxWidth = 50;

    std::vector<KnobControl> knobs;

private:
    struct Cell
    {
        int x;
        Row row;
    };

    juce::Rectangle<int> contentArea;
    std::vector<Cell> cells;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BasicControls)
};
