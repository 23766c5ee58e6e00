#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's appearance: a dark grey scheme with gold accents, one bold
// face for every text, rotary knobs drawn as two arcs with the value printed in
// the middle of the dial, linear sliders as a flat track with a round thumb,
// and toggles drawn as outlined pills with a square indicator (a round one
// for a member of a one-of choice). Everything not overridden here is
// LookAndFeel_V4's.
class VantoriaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VantoriaLookAndFeel();

    juce::Font getLabelFont(juce::Label& label) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Font getPopupMenuFont() override { return font; }
    juce::Font getTextButtonFont(juce::TextButton&, int) override { return font; }

    void drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;
    void drawTickBox(juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                     bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                     bool shouldDrawButtonAsDown) override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;
    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;

    // A choice's placeholder ("Presets") in the scale's grey: readable on the
    // header, and unlike a chosen value's gold.
    void drawComboBoxTextWhenNothingSelected(juce::Graphics& g, juce::ComboBox& box,
                                             juce::Label& label) override;

    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;

    // True when the slider's value box sits on the control itself rather than
    // beside it (any text-box position other than none, left, right, above or
    // below; the knobs use 5).
    static bool hasCentredTextBox(const juce::Slider& slider);

    const juce::Font& getFont() const { return font; }

    // Text of a label, a combo box or a slider's value box at `height` instead
    // of the face's 20 px (a row too low for 20 px, a value with its unit).
    static void setTextHeight(juce::Component& component, float height);
    // Draws a toggle as a member of a one-of choice: a round indicator.
    static void markAsOneOf(juce::ToggleButton& button);
    static bool isOneOf(const juce::Component& component);

private:
    float lineThickness = 2.0f;
    float inset = 4.0f;
    juce::Font font{"Roboto", "Bold", 20.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VantoriaLookAndFeel)
};
