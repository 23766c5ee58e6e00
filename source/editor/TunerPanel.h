#pragma once

#include "core/TunerAnalyser.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The tuner, shown over the amp's controls while it is open: the note and
// octave in large type, a needle on a scale of -50..+50 cents (green within
// 2 cents of the note), the cents and frequency in figures, the reference
// A4 (430..450 Hz) and whether the output is muted while tuning.
class TunerPanel : public juce::Component
{
public:
    static constexpr double inTuneCents = 2.0;

    TunerPanel();

    // Window timer: shows what the analyser has published.
    void show(const TunerDisplay& display);

    // Called when the player changes the reference, mute or closes the panel.
    std::function<void(double)> onReferenceChange;
    std::function<void(bool)> onMuteChange;
    std::function<void()> onClose;

    void setReference(double hertz);
    void setMuting(bool mute);

    juce::Label& getNoteLabel() { return noteLabel; }
    juce::Label& getDetailLabel() { return detailLabel; }
    juce::Slider& getReferenceSlider() { return referenceSlider; }
    juce::ToggleButton& getMuteButton() { return muteButton; }
    juce::TextButton& getCloseButton() { return closeButton; }
    const TunerDisplay& shown() const { return current; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::Rectangle<float> scaleArea() const;

    // The note in large type: the look and feel gives every label one font,
    // so this one draws its own text.
    struct NoteLabel : juce::Label
    {
        void paint(juce::Graphics& g) override;
    };

    TunerDisplay current;
    juce::Label titleLabel{{}, "TUNER"};
    NoteLabel noteLabel;
    juce::Label detailLabel;
    juce::Label referenceLabel{{}, "A4"};
    juce::Slider referenceSlider{juce::Slider::IncDecButtons, juce::Slider::TextBoxLeft};
    juce::ToggleButton muteButton{"MUTE OUTPUT"};
    juce::TextButton closeButton{"Close"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TunerPanel)
};
