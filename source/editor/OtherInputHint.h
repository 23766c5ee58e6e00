#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class OtherInputDetector;

// A line over the window's bottom row, shown while the processing mode takes
// one input and the guitar plays on the other: it says so and offers the
// other mono mode with a button. Hidden otherwise. Polls the processor's
// detector (an atomic) five times a second.
class OtherInputHint : public juce::Component, private juce::Timer
{
public:
    OtherInputHint(const OtherInputDetector& detector, juce::RangedAudioParameter& processingMode);
    ~OtherInputHint() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Shows or hides the hint as the detector and the mode stand now.
    void refresh();
    const juce::String& getText() const { return text; }
    juce::TextButton& getSwitchButton() { return switchButton; }

private:
    void timerCallback() override { refresh(); }
    void switchMode();

    const OtherInputDetector& detector;
    juce::RangedAudioParameter& mode;
    juce::TextButton switchButton;
    juce::String text;
    int offered = -1; // the mono mode the button switches to
};
