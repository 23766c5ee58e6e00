#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The maker's logo in the editor's header, drawn from vector path data so it
// stays sharp at any size. A click calls onClick.
class KoValeLogoImage : public juce::ImageComponent
{
public:
    KoValeLogoImage();

    // Fits the outline, proportions kept and centred, into the bounds less a
    // 2-pixel margin on every side.
    void resized() override;
    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

    const juce::Path& getLogoPath() const { return logoPath; }

    // The badge's colours: the field behind it and the mark itself.
    static const juce::Colour backgroundColour;
    static const juce::Colour markColour;

    std::function<void()> onClick;

private:
    juce::String pathData;
    juce::Path logoPath;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KoValeLogoImage)
};
