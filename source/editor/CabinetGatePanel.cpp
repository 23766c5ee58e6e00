/*
 * Builds the cabinet and gate controls, ties them to the parameter tree and keeps the file line
 * and the gate's light up to date. Switches, knobs and the cabinet choice act through the tree; a
 * response file goes straight to the processor. The button's chooser hands its file to loadFile,
 * which keeps any refusal in lastError, and showFileName then draws both the name and the refusal.
 * A timer compares the processor's response name with shownName, so a response that arrived some
 * other way also refreshes the labels. The light is refreshed by showGate, not by that timer.
 */
#include "CabinetGatePanel.h"

#include "core/ParameterNames.h"
#include "core/VantoriaAudioProcessor.h"

#include "ControlGuide.h"
#include "Palette.h"

namespace
{
const juce::Colour warning{Palette::warningText};
// For the placeholder while no file is loaded; a real name takes the text colour of the sliders'
// value boxes.
const juce::Colour quiet{Palette::quietText};
} // namespace

CabinetGatePanel::CabinetGatePanel(VantoriaAudioProcessor& p, juce::AudioProcessorValueTreeState& tree)
    : processor(p),
      gateLight(juce::Colour(Palette::warningText), "Gate shut: the output is muted", "Gate open")
{
    const auto& names = ParameterNames::shared();
    cabSwitch = makeSwitch(*this, tree, names.cabOnId, "CABINET");
    gateSwitch = makeSwitch(*this, tree, names.gateOnId, "GATE");

    cabBox.setName(names.cabId);
    cabBox.setTitle("Cabinet");
    cabBox.setTooltip(ControlGuide::tooltip(names.cabId));
    // Item identifiers start at 1 because a ComboBox reserves 0 for "nothing selected".
    cabBox.addItemList(names.cabChoices, 1);
    addAndMakeVisible(cabBox);
    // Made after the list is filled: the attachment selects the parameter's current choice at once
    // and works out its index from the number of items. The dereference needs the tree to hold
    // this parameter.
    cabAttachment =
        std::make_unique<juce::ComboBoxParameterAttachment>(*tree.getParameter(names.cabId), cabBox);

    loadButton.setTitle("Load a cabinet impulse response file");
    loadButton.setTooltip("Plays your own cabinet impulse response: a WAV, AIFF or FLAC file, mono "
                          "or stereo, up to 1 s.");
    loadButton.onClick = [this]
    {
        // Kept in a member because launchAsync returns while the dialog is still open, and the
        // chooser has to outlive it.
        chooser = std::make_unique<juce::FileChooser>("Load a cabinet impulse response", juce::File(),
                                                      "*.wav;*.wave;*.aif;*.aiff;*.flac");
        chooser->launchAsync(juce::FileBrowserComponent::openMode |
                                 juce::FileBrowserComponent::canSelectFiles,
                             [this](const juce::FileChooser& fc)
                             {
                                 const auto file = fc.getResult();
                                 // A cancelled dialog yields an empty File, which leaves the
                                 // current response and any refusal shown as they are.
                                 if (file != juce::File())
                                     loadFile(file);
                             });
    };
    addAndMakeVisible(loadButton);

    micButton.setTitle("Microphone");
    micButton.setTooltip("Shows where the microphone stands in front of the speaker, moves it, and draws "
                         "the cabinet's response.");
    micButton.setClickingTogglesState(false);
    micButton.onClick = [this]
    {
        // The callback may be unset, and calling an empty std::function throws.
        if (onMicrophone)
            onMicrophone();
    };
    addAndMakeVisible(micButton);

    fileLabel.setJustificationType(juce::Justification::centredLeft);
    // A long name is squeezed to at most 60% of its width before it is cut short; showFileName
    // puts the full text in the tooltip.
    fileLabel.setMinimumHorizontalScale(0.6f);
    addAndMakeVisible(fileLabel);
    refusalLabel.setJustificationType(juce::Justification::centredLeft);
    refusalLabel.setMinimumHorizontalScale(0.6f);
    refusalLabel.setColour(juce::Label::textColourId, warning);
    addAndMakeVisible(refusalLabel);

    // The order is fixed: resized places these by index, and getKnob hands them out by it.
    knobs[0] = makeKnob(*this, tree, names.cabLowCutId, "Low Cut");
    knobs[1] = makeKnob(*this, tree, names.cabHighCutId, "High Cut");
    knobs[2] = makeKnob(*this, tree, names.gateThresholdId, "Threshold");
    knobs[3] = makeKnob(*this, tree, names.gateReleaseId, "Release");

    showFileName();
    addAndMakeVisible(gateLight);
    startTimerHz(4); // a state restored by the host may bring another file
}

CabinetGatePanel::~CabinetGatePanel()
{
    // Ends the polling before the members that timerCallback uses are destroyed.
    stopTimer();
}

juce::String CabinetGatePanel::loadFile(const juce::File& file)
{
    // An empty result means the file was loaded, which also clears an earlier refusal. Otherwise
    // the file's name goes in front of the reason, because the file line goes on naming the
    // response that still plays.
    lastError = processor.loadCabinetFile(file);
    if (lastError.isNotEmpty())
        lastError = file.getFileName() + " not loaded: " + lastError;
    showFileName();
    return lastError;
}

void CabinetGatePanel::showGate()
{
    gateLight.setLit(processor.gateClosed());
}

void CabinetGatePanel::timerCallback()
{
    // A refusal leaves the processor's name unchanged, so its message survives these ticks. Once
    // the name differs from the one shown, another response has replaced it and the message is out
    // of date.
    if (processor.userResponseName() != shownName)
    {
        lastError.clear();
        showFileName();
    }
}

void CabinetGatePanel::showFileName()
{
    // Remembered here, so that a load through loadFile does not look like an outside change at the
    // next tick.
    shownName = processor.userResponseName();
    fileLabel.setText(shownName.isNotEmpty() ? shownName : juce::String("no file loaded"),
                      juce::dontSendNotification);
    fileLabel.setColour(juce::Label::textColourId,
                        shownName.isNotEmpty() ? findColour(juce::Slider::textBoxTextColourId) : quiet);
    fileLabel.setTooltip(fileLabel.getText());
    // The title is what a screen reader announces, so it says what the bare file name stands for.
    fileLabel.setTitle("Cabinet file: " + fileLabel.getText());

    refusalLabel.setText(lastError, juce::dontSendNotification);
    refusalLabel.setTooltip(lastError);
    refusalLabel.setTitle(lastError.isNotEmpty() ? "Refused file: " + lastError : juce::String());
    refusalLabel.setVisible(lastError.isNotEmpty());
}

void CabinetGatePanel::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
}

// Columns as the amp's above: 100 (under Input), the cabinet's 550, the
// gate's 250, 100 (under Output).
void CabinetGatePanel::resized()
{
    auto area = getLocalBounds();
    auto switches = area.removeFromTop(30);
    switches.removeFromLeft(100);
    cabSwitch.button->setBounds(switches.removeFromLeft(550));
    auto gateSwitchArea = switches.removeFromLeft(250);
    // The light's 30 pixels come off first, so the switch gets the remaining 220 and does not lie
    // under the light.
    gateLight.setBounds(gateSwitchArea.removeFromRight(30).withSizeKeepingCentre(14, 14));
    gateSwitch.button->setBounds(gateSwitchArea);

    area.removeFromLeft(100);
    auto cabArea = area.removeFromLeft(550);
    auto gateArea = area.removeFromLeft(250);

    // The margins leave 330 x 84 pixels of a panel 130 high: two rows of 28 with a gap of 8 take
    // 64, and the last 20 go to the refusal line.
    auto chooserArea = cabArea.removeFromLeft(350).reduced(10, 8);
    auto cabRow = chooserArea.removeFromTop(28);
    micButton.setBounds(cabRow.removeFromRight(80));
    cabRow.removeFromRight(8);
    cabBox.setBounds(cabRow);
    chooserArea.removeFromTop(8);
    auto fileRow = chooserArea.removeFromTop(28);
    loadButton.setBounds(fileRow.removeFromLeft(110));
    fileRow.removeFromLeft(8);
    fileLabel.setBounds(fileRow);
    refusalLabel.setBounds(chooserArea);

    // The cell is passed by value, so cutting the label off it does not disturb the caller. A 100
    // x 100 cell gives a 100 x 20 label and an 86 x 66 dial.
    const auto placeKnob = [](KnobControl& knob, juce::Rectangle<int> cell)
    {
        knob.label->setBounds(cell.removeFromTop(20));
        knob.slider->setBounds(cell.reduced(7));
    };
    placeKnob(knobs[0], cabArea.removeFromLeft(100));
    placeKnob(knobs[1], cabArea.removeFromLeft(100));
    // Centres the two knobs under the gate's column: 25 + 100 + 100 leaves 25 on the right.
    gateArea.removeFromLeft(25);
    placeKnob(knobs[2], gateArea.removeFromLeft(100));
    placeKnob(knobs[3], gateArea.removeFromLeft(100));
}
