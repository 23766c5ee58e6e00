#pragma once

#include "VantoriaSlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A control bound to one parameter: the component, its attachment and, for a
// knob, its name label. The attachment is declared last so that it is
// destroyed before the control it is bound to.
struct KnobControl
{
    std::unique_ptr<juce::Label> label;
    std::unique_ptr<VantoriaSlider> slider;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;

    void setVisible(bool shouldBeVisible);
};

struct SwitchControl
{
    std::unique_ptr<juce::ToggleButton> button;
    std::unique_ptr<juce::ButtonParameterAttachment> attachment;
};

// A member of a selection group (drive pedal, preamp channel, power tube).
// The framework's generic attachment mirrors the parameter onto the button
// without sending clicks, so only a click by the user selects a member (see
// VantoriaAudioProcessorEditor::selectMember).
struct SelectorControl
{
    std::unique_ptr<juce::ToggleButton> button;
    std::unique_ptr<juce::ParameterAttachment> attachment;
};

// Text-box position of a knob's value box: none of the framework's four sides,
// so the look and feel centres it on the dial.
inline constexpr auto centredTextBox = static_cast<juce::Slider::TextEntryBoxPosition>(5);

// A rotary knob with its name above it and an editable value box on the dial
// (50 x 20; 64 x 20 for a value with its unit), bound to the parameter
// `parameterId`, with its tooltip, and added to `parent`.
KnobControl makeKnob(juce::Component& parent, juce::AudioProcessorValueTreeState& tree,
                     const juce::String& parameterId, const juce::String& name);

// A toggle showing `text`, bound to the boolean parameter `parameterId` and
// named after it, added to `parent`.
SwitchControl makeSwitch(juce::Component& parent, juce::AudioProcessorValueTreeState& tree,
                         const juce::String& parameterId, const juce::String& text);

// A selector showing its identifier, bound to that boolean parameter, added to
// `parent`. A click does not toggle it; the editor decides what a click does.
SelectorControl makeSelector(juce::Component& parent, juce::AudioProcessorValueTreeState& tree,
                             const juce::String& parameterId);
