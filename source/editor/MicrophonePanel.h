#pragma once

#include "ControlRecord.h"

#include "cabinet/MicPlacement.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The microphone in front of the built-in cabinet, shown over the amp's
// controls: "As Built" or "Custom", the position, distance and angle knobs
// and the kind of microphone; a sketch of the speaker from the front and the
// side with the microphone at its place (dragged there, it moves); and the
// cabinet's response as a curve from 20 Hz to 20 kHz in dB, redrawn as the
// microphone moves.
//
// The curve is the model's magnitude at a low resolution, computed here on
// the message thread from the parameters (about a millisecond), never from
// what the audio thread plays. Switching to "Custom" starts the knobs where
// the cabinet's own microphone stands, and turning a knob or choosing a
// microphone while "As Built" does so first, so nothing jumps and every move
// is heard. With "User IR" the microphone is in the recording: the controls
// are off and a note says so.
class MicrophonePanel : public juce::Component, private juce::Timer
{
public:
    explicit MicrophonePanel(juce::AudioProcessorValueTreeState& tree);
    ~MicrophonePanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    // The close button's action.
    std::function<void()> onClose;

    // Brings the controls and the curve up to the parameters now (the
    // panel's timer calls it 15 times a second while it is shown).
    void refresh();

    juce::ComboBox& getPlacementBox() { return placementBox; }
    juce::ComboBox& getMicBox() { return micBox; }
    VantoriaSlider& getKnob(int i) { return *knobs[static_cast<size_t>(i)].slider; }
    juce::Label& getNote() { return note; }
    static constexpr int knobCount = 3; // Position, Distance, Angle
    // The drawn curve: its frequencies (Hz) and levels (dB, 0 at the pass band).
    const std::vector<double>& curveFrequencies() const { return frequencies; }
    const std::vector<double>& curveDb() const { return levels; }
    // Where the sketch draws the speaker and the microphone.
    struct Sketch
    {
        juce::Rectangle<float> front, label, side, sideLabel;
        juce::Point<float> centre;
        float radius = 0, baffleX = 0, axisY = 0, perMetre = 1, aimedY = 0;
    };
    Sketch sketch() const;
    // The placement the curve and the sketch show.
    const MicPlacement& shownPlacement() const { return shown; }

private:
    void timerCallback() override { refresh(); }
    float value(const juce::String& id) const;
    void set(const juce::String& id, float plainValue);
    // Sets the knobs to the cabinet's own microphone and switches to "Custom".
    void startCustom();
    void computeCurve(int cabinet, const MicPlacement& placement);
    void paintSketch(juce::Graphics& g) const;
    void paintCurve(juce::Graphics& g, juce::Rectangle<float> area) const;

    juce::AudioProcessorValueTreeState& tree;
    juce::Label title;
    juce::ComboBox placementBox;
    juce::ComboBox micBox;
    std::array<KnobControl, knobCount> knobs;
    juce::Label note;
    juce::TextButton closeButton{"Close"};
    juce::Rectangle<int> sketchArea, curveArea;

    enum class Drag
    {
        none,
        front,
        side
    } dragging = Drag::none;
    int shownCabinet = -1;
    MicPlacement shown;
    std::vector<double> frequencies, levels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MicrophonePanel)
};
