#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The knob widget: the framework slider (mouse wheel, double-click to the
// default when set), plus value entry by right-click and a fine drag: with
// Shift held a vertical drag moves the knob a tenth as far. Shift may be
// pressed or released during a drag; the knob goes on from where it is.
class VantoriaSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    // Pixels of vertical drag for the whole range, normal and fine.
    static constexpr double dragPixels = 250.0;
    static constexpr double fineDragPixels = 2500.0;

    // What a player can do with a knob, for screen readers and tooltips.
    static constexpr const char* gestures = "Drag up or down; hold Shift for fine steps; mouse wheel; "
                                            "double-click for the default; right-click to "
                                            "type a value";

    // Runs when a button is pressed on the knob, before anything else: a
    // knob may be set to where its drag should start.
    std::function<void()> onPress;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;

    // Releasing the right button opens the value box's text editor so that a
    // value can be typed. Every release also runs the slider's own handling,
    // which ends a drag and with it the change gesture the host sees.
    void mouseUp(const juce::MouseEvent& e) override;

private:
    bool ownsDrag() const { return getSliderStyle() == RotaryVerticalDrag; }

    // The drag's anchor: where the pointer was and the knob's proportion of
    // its range there, taken again whenever Shift changes.
    float anchorY = 0.0f;
    float lastY = 0.0f; // the pointer at the previous move
    double anchorProportion = 0.0;
    bool fine = false;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VantoriaSlider)
};
