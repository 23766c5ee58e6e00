#pragma once

#include "AboutDialog.h"
#include "BasicControls.h"
#include "CabinetGatePanel.h"
#include "ControlRecord.h"
#include "KoValeLogoImage.h"
#include "LevelMeter.h"
#include "MicrophonePanel.h"
#include "OtherInputHint.h"
#include "PresetMenu.h"
#include "TunerPanel.h"
#include "VantoriaLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class VantoriaAudioProcessor;

// The plug-in window, designed at 1000 x 492: a header with logo, name,
// preset menu, tuner switch, size choice and version (the menu lies over the
// right of the title's area); the three section switches; five columns of
// knob pages (input, drive, preamp, power amp, output), the input and output
// columns with their level meters; the selector buttons of the drive pedal,
// preamp channel and power tube; the cabinet and gate band; and a bottom row
// with the oversampling controls, each with its label. Every control is bound to its parameter
// through an attachment. For each selection group there is one knob page per
// member; the page of the member that plays is shown. The tuner, while open,
// lies over the amp's columns.
//
// The window scales from 75 to 200 % of its design, by its corner (aspect
// kept) or the size choice, never beyond what fits the screen it is on (see
// ScreenFit); a saved size that does not fit is taken down to the largest
// that does. Everything lies in one content component laid
// out at the designed size and drawn through a scale transform, so text and
// vector drawing are rendered afresh at every size. The size is the
// project's (in the state) and, once chosen, the default for new windows.
class VantoriaAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    VantoriaAudioProcessorEditor(VantoriaAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree);
    ~VantoriaAudioProcessorEditor() override;

    static constexpr int designWidth = 1000;
    static constexpr int designHeight = 492;
    static constexpr int sizeChoices[] = {75, 100, 125, 150, 200};

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Resizes the window to `percent` of its design (clamped to 75..200 and
    // to what fits the screen), as the size choice does.
    void setScalePercent(double percent);
    double scalePercent() const;
    // The largest scale the screen the window is on allows (percent, 75..200).
    double largestScale() const { return largestFit; }
    // Takes the screen's usable area again (the window moved to another
    // screen, or the screen changed): limits the corner and the size choice
    // to what fits, and takes a size that no longer fits down, in the
    // window, the project and the player's default.
    void fitToScreen();
    // The window timer's work, as it runs 30 times a second: meters, tuner,
    // the pages of the members that play (a selection may change on any
    // thread, the audio thread included, which must not post to this one),
    // a size restored with a state, the screen (moved to another, or changed).
    void refreshDisplays(double seconds);

    juce::Label& getTitleLabel() { return titleLabel; }
    juce::Label& getVersionLabel() { return versionLabel; }
    KoValeLogoImage& getLogo() { return logo; }
    PresetMenu& getPresetMenu() { return presetMenu; }
    AboutDialog* getAboutDialog() { return aboutDialog.get(); }

    juce::ToggleButton& getSectionSwitch(int section) { return *sectionSwitches[index(section)].button; }
    juce::ToggleButton& getDriveTypeButton(int type) { return *driveTypeButtons[index(type)].button; }
    juce::ToggleButton& getChannelButton(int channel) { return *channelButtons[index(channel)].button; }
    juce::ToggleButton& getPowerAmpTypeButton(int type) { return *powerAmpTypeButtons[index(type)].button; }

    BasicControls& getIOPage(int page) { return *ioPages[index(page)]; }
    BasicControls& getDrivePage(int type) { return *drivePages[index(type)]; }
    BasicControls& getPreampPage(int channel) { return *preampPages[index(channel)]; }
    BasicControls& getPowerAmpPage(int type) { return *powerAmpPages[index(type)]; }

    juce::Label& getOversamplingLabel() { return oversamplingLabel; }
    juce::Label& getOfflineOversamplingLabel() { return offlineOversamplingLabel; }
    juce::Label& getProcessingModeLabel() { return processingModeLabel; }
    juce::Slider& getOversamplingSlider() { return oversamplingSlider; }
    juce::ComboBox& getOfflineOversamplingBox() { return offlineOversamplingBox; }
    juce::ComboBox& getProcessingModeBox() { return processingModeBox; }
    CabinetGatePanel& getCabinetGatePanel() { return cabinetPanel; }
    juce::ComboBox& getSizeBox() { return sizeBox; }
    juce::ToggleButton& getTunerButton() { return tunerButton; }
    TunerPanel& getTunerPanel() { return tunerPanel; }
    MicrophonePanel& getMicrophonePanel() { return microphonePanel; }
    OtherInputHint& getOtherInputHint() { return otherInputHint; }
    LevelMeter& getInputMeter() { return inputMeter; }
    LevelMeter& getOutputMeter() { return outputMeter; }
    juce::Component& getContent() { return content; }

private:
    static size_t index(int i) { return static_cast<size_t>(i); }

    void showPlayingPages();
    void selectMember(std::vector<SelectorControl>& group, size_t chosen);
    void openAboutDialog();
    void timerCallback() override;
    void layoutContent();
    void showTuner(bool open);
    void showMicrophone(bool open);
    void showScaleChoice();
    void parentHierarchyChanged() override;

    VantoriaAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& parameterTree;

    const int windowHeight = designHeight;
    const int cabinetBandHeight = 130;
    const int bottomRowHeight = 32;
    const int unitWidth = 100;
    const int rowHeight = 30;

    // Outlives every component below; set on the editor, so every child uses it.
    VantoriaLookAndFeel lookAndFeel;

    // Every control, at the designed size; scaled as a whole.
    juce::Component content;
    bool applyingScale = false;      // a resize the editor makes itself, not the player's choice
    double largestFit = 200.0;       // percent, see fitToScreen
    juce::Rectangle<int> fittedArea; // the usable area largestFit was taken from
    double lastTick = 0.0;

    juce::String aboutText;
    juce::Label titleLabel;
    juce::Label versionLabel;
    KoValeLogoImage logo;
    PresetMenu presetMenu;
    std::unique_ptr<AboutDialog> aboutDialog;

    std::array<SwitchControl, 3> sectionSwitches;
    // Selector buttons, one group each for drive pedal, preamp channel and
    // power tube; see selectMember.
    std::vector<SelectorControl> driveTypeButtons;
    std::vector<SelectorControl> channelButtons;
    std::vector<SelectorControl> powerAmpTypeButtons;

    std::vector<std::unique_ptr<BasicControls>> ioPages;
    std::vector<std::unique_ptr<BasicControls>> drivePages;
    std::vector<std::unique_ptr<BasicControls>> preampPages;
    std::vector<std::unique_ptr<BasicControls>> powerAmpPages;
    CabinetGatePanel cabinetPanel;
    LevelMeter inputMeter;
    LevelMeter outputMeter;
    juce::ToggleButton tunerButton{"TUNER"};
    juce::ComboBox sizeBox;
    TunerPanel tunerPanel;
    MicrophonePanel microphonePanel{parameterTree};

    juce::Label oversamplingLabel;
    juce::Slider oversamplingSlider;
    juce::Label offlineOversamplingLabel;
    juce::ComboBox offlineOversamplingBox;
    juce::Label processingModeLabel;
    juce::ComboBox processingModeBox;
    std::unique_ptr<juce::SliderParameterAttachment> oversamplingAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> offlineOversamplingAttachment;
    std::unique_ptr<juce::ComboBoxParameterAttachment> processingModeAttachment;
    OtherInputHint otherInputHint; // over the bottom row, beside the processing mode

    // Shows each control's tooltip after the pointer rests on it.
    juce::TooltipWindow tooltipWindow{this, 700};

    // The members whose pages are shown: drive pedal, preamp channel, power tube.
    std::array<int, 3> shownMembers{-1, -1, -1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VantoriaAudioProcessorEditor)
};
