/*
 * Turns the detector's answer into an offer, and the offer into a parameter change. The timer runs
 * refresh, which weighs the input that carries signal against the processing mode and keeps the
 * result in `offered`; that field decides the text, the button's caption and whether the component
 * shows. A click goes through switchMode, which writes the mode and refreshes at once instead of
 * waiting for the next tick.
 */
#include "OtherInputHint.h"

#include "core/ParameterNames.h"
#include "routing/OtherInputDetector.h"

namespace
{
const juce::Colour background{0xFF2F3136};
const juce::Colour warning{0xFFE0724A};
constexpr int refreshMs = 200;
constexpr int buttonWidth = 150;

const char* sideName(int channel)
{
    return channel == 0 ? "left" : "right";
}
} // namespace

OtherInputHint::OtherInputHint(const OtherInputDetector& d, juce::RangedAudioParameter& processingMode)
    : detector(d), mode(processingMode)
{
    switchButton.setTitle("Process the input the guitar is on");
    switchButton.setTooltip("Sets \"Processing Mode\" to the mono mode of the input the guitar is on");
    switchButton.onClick = [this] { switchMode(); };
    addAndMakeVisible(switchButton);
    setVisible(false);
    startTimer(refreshMs);
}

OtherInputHint::~OtherInputHint()
{
    stopTimer();
}

void OtherInputHint::refresh()
{
    // The mono mode that takes the input the guitar is on: "Mono - Left" is
    // choice 0 and takes input 0, "Mono - Right" choice 1 and input 1.
    const int playing = detector.signalOnlyOn();
    const int now = static_cast<int>(mode.convertFrom0to1(mode.getValue()));
    // With `playing` 1 and `now` 0, `wanted` is 1; once the mode is 1 it falls to -1 and the hint
    // hides. Choice 2 never brings up the hint.
    const int wanted = playing >= 0 && now != 2 && now != playing ? playing : -1;
    if (wanted == offered)
        return;
    offered = wanted;
    if (offered >= 0)
    {
        const auto& choices = ParameterNames::shared().processingModeChoices;
        // The inputs are 0 and 1, so 1 - offered is the silent one.
        text = "No signal on the " + juce::String(sideName(1 - offered)) + " input; the " +
               sideName(offered) + " one is playing";
        switchButton.setButtonText("Use " + choices[offered]);
        switchButton.setTooltip("Sets \"Processing Mode\" to \"" + choices[offered] + "\"");
    }
    else
        text.clear();
    setVisible(offered >= 0);
    repaint();
}

void OtherInputHint::switchMode()
{
    if (offered < 0)
        return;
    // The gesture brackets the change, so a host recording automation sees one complete edit.
    mode.beginChangeGesture();
    mode.setValueNotifyingHost(mode.convertTo0to1(static_cast<float>(offered)));
    mode.endChangeGesture();
    refresh();
}

void OtherInputHint::paint(juce::Graphics& g)
{
    g.fillAll(background);
    g.setColour(warning);
    g.setFont(juce::Font("Roboto", "Bold", 14.0f));
    auto area = getLocalBounds();
    area.removeFromRight(buttonWidth);
    g.drawFittedText(text, area.reduced(6, 0), juce::Justification::centredLeft, 1, 0.9f);
}

void OtherInputHint::resized()
{
    switchButton.setBounds(getLocalBounds().removeFromRight(buttonWidth).reduced(1));
}
