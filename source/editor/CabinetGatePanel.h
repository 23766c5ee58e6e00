#pragma once

#include "ControlRecord.h"
#include "StatusLight.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class VantoriaAudioProcessor;

// The band under the amp: the cabinet (its switch, the choice of cabinet,
// "Load IR..." with the loaded file's name, the two cuts) and the noise gate
// (its switch, threshold, release). 1000 x 130: a row of two section switches,
// then the cabinet's choice and file in the left column, its cut knobs, and
// the gate's knobs under the gate switch. The file line names the response
// that plays; a refused file is named with its reason on a line of its own
// under it, until another response plays. A light at the end of the gate's
// switch is lit while the gate is shut.
class CabinetGatePanel : public juce::Component, private juce::Timer
{
public:
    CabinetGatePanel(VantoriaAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree);
    ~CabinetGatePanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Loads a response file as the button's chooser does (message thread);
    // returns the error, or an empty string.
    juce::String loadFile(const juce::File& file);
    // Lights the gate's light while the audio thread has the gate shut (the
    // window's display refresh calls it).
    void showGate();

    juce::ToggleButton& getCabSwitch() { return *cabSwitch.button; }
    juce::ToggleButton& getGateSwitch() { return *gateSwitch.button; }
    juce::ComboBox& getCabBox() { return cabBox; }
    juce::TextButton& getLoadButton() { return loadButton; }
    juce::TextButton& getMicButton() { return micButton; }
    // "Mic...": shows or hides the microphone's panel.
    std::function<void()> onMicrophone;
    juce::Label& getFileLabel() { return fileLabel; }
    juce::Label& getRefusalLabel() { return refusalLabel; }
    StatusLight& getGateLight() { return gateLight; }
    const KnobControl& getKnob(int i) const { return knobs[static_cast<size_t>(i)]; }
    static constexpr int knobCount = 4; // Low Cut, High Cut, Threshold, Release

private:
    void timerCallback() override;
    void showFileName();

    VantoriaAudioProcessor& processor;
    SwitchControl cabSwitch;
    SwitchControl gateSwitch;
    juce::ComboBox cabBox;
    std::unique_ptr<juce::ComboBoxParameterAttachment> cabAttachment;
    juce::TextButton loadButton{"Load IR..."};
    juce::TextButton micButton{"Mic..."};
    juce::Label fileLabel;
    juce::Label refusalLabel;
    std::array<KnobControl, knobCount> knobs;
    StatusLight gateLight;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String shownName;
    juce::String lastError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CabinetGatePanel)
};
