#pragma once

#include "ControlRecord.h"

#include "cabinet/MicPlacement.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The microphone in front of the built-in cabinet, shown over the amp's
// controls: where the knobs' moves start ("As Built": the cabinet's own
// place; "Custom": one place for every cabinet), the position, distance and
// angle moves and the kind of microphone; a sketch of the speaker from the
// front and the side with the microphone at the place it plays (dragged
// there, the knobs move to reach it); a note saying where that is; and the
// response that plays as a curve from 20 Hz to 20 kHz in dB, redrawn as the
// microphone or the cabinet's cuts move.
//
// The curve is the model's magnitude at a low resolution through the cuts
// as they are designed at the host's rate, normalised in loudness as the
// design is, computed here on the message thread from the parameters (about
// a millisecond), never from what the audio thread plays. The place is
// builtInMicPlacement's, as the engine's. With "User IR" the microphone is
// in the recording: the controls are off and a note says so.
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
    // The drawn curve: its frequencies (Hz) and levels (dB, loudness at 0 dB).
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
    // The cuts as they shape the curve: corners (Hz) and the host's rate.
    struct CurveCuts
    {
        double lowCutHz = 20.0, highCutHz = 20000.0, rate = 48000.0;
        bool operator!=(const CurveCuts& o) const
        {
            return lowCutHz != o.lowCutHz || highCutHz != o.highCutHz || rate != o.rate;
        }
    };

    void timerCallback() override { refresh(); }
    float value(const juce::String& id) const;
    void set(const juce::String& id, float plainValue);
    MicMoves moves() const;
    // Where the moves start for the cabinet shown.
    MicPlacement start() const;
    void computeCurve(int cabinet, const MicPlacement& placement, const CurveCuts& cuts);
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
    CurveCuts shownCuts;
    std::vector<double> frequencies, levels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MicrophonePanel)
};
