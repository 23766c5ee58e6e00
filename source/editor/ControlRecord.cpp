/*
 * Builds the editor's parameter-bound controls. Each maker creates its component on the heap,
 * names it after the parameter id, connects an attachment to the parameter found in the tree and
 * adds the component to the parent. The returned record owns both component and attachment, while
 * the parent only refers to the component, so the caller must keep the record for as long as the
 * control is in use.
 */
#include "ControlRecord.h"

#include "ControlGuide.h"
#include "VantoriaLookAndFeel.h"

namespace
{
// The id must name a parameter of this tree: getParameter returns null for an unknown one, which
// the assertion reports in debug builds.
juce::RangedAudioParameter& parameterOf(juce::AudioProcessorValueTreeState& tree, const juce::String& id)
{
    auto* parameter = tree.getParameter(id);
    jassert(parameter != nullptr);
    return *parameter;
}
} // namespace

void KnobControl::setVisible(bool shouldBeVisible)
{
    label->setVisible(shouldBeVisible);
    slider->setVisible(shouldBeVisible);
}

KnobControl makeKnob(juce::Component& parent, juce::AudioProcessorValueTreeState& tree,
                     const juce::String& parameterId, const juce::String& name)
{
    KnobControl knob;
    knob.label = std::make_unique<juce::Label>(parameterId, name);
    knob.label->setJustificationType(juce::Justification::centred);

    knob.slider = std::make_unique<VantoriaSlider>(juce::Slider::RotaryVerticalDrag, centredTextBox);
    knob.slider->setName(parameterId);
    auto& parameter = parameterOf(tree, parameterId);
    // The attachment's constructor installs its own range and text functions on the slider, so the
    // unit-aware functions below must come after it or they would be overwritten.
    knob.attachment = std::make_unique<juce::SliderParameterAttachment>(parameter, *knob.slider);

    // A value with a unit ("-30.0 dB", "8.0 kHz") gets a wider box in a
    // smaller face, still inside the dial; a knob's 0..100 stays as it is.
    const auto shown = ControlGuide::display(parameterId);
    if (shown.unit != ValueText::Unit::none)
    {
        const auto range = parameter.getNormalisableRange();
        const double low = range.start;
        const double high = range.end;
        auto* slider = knob.slider.get();
        slider->textFromValueFunction = [parameterId, low, high](double v)
        { return ControlGuide::valueText(parameterId, v, low, high); };
        // A parsed number is held within the range, so 45 in a range of -30..30 gives 30; text
        // that cannot be parsed keeps the current value. The raw pointer stays valid when the
        // record is moved, because the slider itself lives on the heap.
        slider->valueFromTextFunction = [slider, shown, low, high](const juce::String& typed)
        {
            const auto t = typed.trim().toLowerCase();
            if (t == "off")
                return shown.offAtMinimum ? low : high;
            const auto v = ValueText::parse(t.toStdString(), shown.unit);
            return v.has_value() ? juce::jlimit(low, high, *v) : slider->getValue();
        };
        VantoriaLookAndFeel::setTextHeight(*slider, 16.0f);
        slider->setTextBoxStyle(centredTextBox, false, 64, 20);
        // The box still shows text made by the attachment's function, so it is rendered again.
        slider->updateText();
    }
    else
        knob.slider->setTextBoxStyle(centredTextBox, false, 50, 20);

    const auto help = ControlGuide::tooltip(parameterId);
    knob.slider->setTooltip(help);
    knob.label->setTooltip(help);
    // Double-click returns to the parameter's default; screen readers read
    // the parameter's full name ("Preamp CH1 Gain"), not the short label.
    knob.slider->setDoubleClickReturnValue(true, parameter.convertFrom0to1(parameter.getDefaultValue()));
    knob.slider->setTitle(parameter.getName(64));
    knob.slider->setDescription(VantoriaSlider::gestures);

    parent.addAndMakeVisible(*knob.label);
    parent.addAndMakeVisible(*knob.slider);
    return knob;
}

SwitchControl makeSwitch(juce::Component& parent, juce::AudioProcessorValueTreeState& tree,
                         const juce::String& parameterId, const juce::String& text)
{
    SwitchControl control;
    control.button = std::make_unique<juce::ToggleButton>(text);
    control.button->setName(parameterId);
    control.button->setTitle(parameterId);
    control.button->setTooltip(ControlGuide::tooltip(parameterId));
    control.attachment =
        std::make_unique<juce::ButtonParameterAttachment>(parameterOf(tree, parameterId), *control.button);
    parent.addAndMakeVisible(*control.button);
    return control;
}

SelectorControl makeSelector(juce::Component& parent, juce::AudioProcessorValueTreeState& tree,
                             const juce::String& parameterId)
{
    SelectorControl control;
    control.button = std::make_unique<juce::ToggleButton>(parameterId);
    control.button->setName(parameterId);
    control.button->setClickingTogglesState(false);
    control.button->setTitle(parameterId);
    control.button->setTooltip(ControlGuide::tooltip(parameterId));
    VantoriaLookAndFeel::markAsOneOf(*control.button);

    auto& button = *control.button;
    // The callback refers to the heap-allocated button, not to the local record, so it outlives
    // the return.
    control.attachment = std::make_unique<juce::ParameterAttachment>(
        parameterOf(tree, parameterId),
        [&button](float value) { button.setToggleState(value >= 0.5f, juce::dontSendNotification); });
    // The attachment otherwise calls back only on later changes, and a parameter that is already
    // on would show as off.
    control.attachment->sendInitialUpdate();

    parent.addAndMakeVisible(button);
    return control;
}
