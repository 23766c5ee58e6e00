#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The knob widget: the framework slider plus value entry by right-click.
class VantoriaSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    // Releasing the right button opens the value box's text editor so that a
    // value can be typed. Every release also runs the slider's own handling,
    // which ends a drag and with it the change gesture the host sees.
    void mouseUp(const juce::MouseEvent& e) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VantoriaSlider)
};
