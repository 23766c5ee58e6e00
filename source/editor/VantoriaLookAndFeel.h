#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The plug-in's appearance: a dark grey scheme with gold accents, one bold
// face for every text, rotary knobs drawn as two arcs with the value printed in
// the middle of the dial, flat linear sliders, and toggles drawn as outlined
// pills with a square indicator. Everything not overridden here is
// LookAndFeel_V4's.
class VantoriaLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VantoriaLookAndFeel();

    juce::Font getLabelFont(juce::Label&) override { return font; }
    juce::Font getComboBoxFont(juce::ComboBox&) override { return font; }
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

    juce::Label* createSliderTextBox(juce::Slider& slider) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider& slider) override;

    // True when the slider's value box sits on the control itself rather than
    // beside it (any text-box position other than none, left, right, above or
    // below; the knobs use 5).
    static bool hasCentredTextBox(const juce::Slider& slider);

    const juce::Font& getFont() const { return font; }

private:
    float lineThickness = 2.0f;
    float inset = 4.0f;
    juce::Font font{"Roboto", "Bold", 20.0f};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VantoriaLookAndFeel)
};
