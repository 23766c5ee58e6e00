#include "VantoriaAudioProcessorEditor.h"

#include "ControlGuide.h"
#include "DrivePage.h"
#include "IOPage.h"
#include "Palette.h"
#include "PowerampPage.h"
#include "PreampPageBase.h"
#include "PreampPageV1.h"
#include "PreampPageV2.h"
#include "ScreenFit.h"

#include "core/ParameterNames.h"
#include "core/VantoriaAudioProcessor.h"

namespace
{
// The range of a guitar DI's peaks the input meter marks, dBFS (a sample is
// a volt at the amp's input).
constexpr float diLowDb = -18.0f;
constexpr float diHighDb = -6.0f;

const juce::Colour headerBackground{Palette::darkPanel};
const juce::Colour headerText{Palette::lightGrey};

// The bottom row's text: legible at 75 % (13 px) and clear of the row's edges.
constexpr float bottomRowText = 17.0f;

// The offline factors as the box lists them, beside its label "Offline"
// (the parameter's own choice texts stay what hosts show).
const juce::StringArray offlineChoiceTexts{"Same as live", "32x", "64x", "128x"};

juce::String makeAboutText()
{
    return juce::StringArray{"Tarnwick by the Tarnwick developers",
                             "Drive: two op-amp overdrive pedals with diode clipping and a tone control",
                             "Preamp channels 1 to 3: three-triode channels of a classic tube preamp",
                             "Channels 1 to 3 follow circuit studies by the Tarnwick circuit group",
                             "Channel 4: a high-gain lead channel, designed by the Tarnwick circuit group",
                             "Power amp: a push-pull pentode stage with output transformer and speaker load",
                             "",
                             "Modelling: component-level nodal simulation with piecewise-linear devices",
                             "Modelling method by the Tarnwick modelling group",
                             "Plug-in developed by the Tarnwick developers"}
        .joinIntoString("\n");
}
} // namespace

VantoriaAudioProcessorEditor::VantoriaAudioProcessorEditor(VantoriaAudioProcessor& p,
                                                           juce::AudioProcessorValueTreeState& tree)
    : juce::AudioProcessorEditor(p), audioProcessor(p), parameterTree(tree), aboutText(makeAboutText()),
      presetMenu(p.presetLibrary()), cabinetPanel(p, tree), inputMeter(p.inputMeter(), "Input"),
      outputMeter(p.outputMeter(), "Output"),
      otherInputHint(p.otherInput(), *tree.getParameter(ParameterNames::shared().processingModeId))
{
    addAndMakeVisible(content);

    const auto& names = ParameterNames::shared();

    titleLabel.setText(parameterTree.state.getType().toString(), juce::dontSendNotification);
    titleLabel.setJustificationType(juce::Justification::centredLeft);
    titleLabel.setFont(juce::Font("Roboto", "Bold", 24.0f));
    titleLabel.setColour(juce::Label::backgroundColourId, headerBackground);
    titleLabel.setColour(juce::Label::textColourId, headerText);
    content.addAndMakeVisible(titleLabel);

    versionLabel.setText(juce::String("V ") + JucePlugin_VersionString, juce::dontSendNotification);
    versionLabel.setJustificationType(juce::Justification::centredRight);
    versionLabel.setFont(lookAndFeel.getFont());
    versionLabel.setColour(juce::Label::backgroundColourId, headerBackground);
    versionLabel.setColour(juce::Label::textColourId, headerText);
    content.addAndMakeVisible(versionLabel);

    logo.onClick = [this] { openAboutDialog(); };
    content.addAndMakeVisible(logo);

    // Over the title, so it takes the clicks in its part of the title's area.
    content.addAndMakeVisible(presetMenu);

    const juce::StringArray sectionTexts{"DRIVE", "PREAMP", "POWERAMP"};
    for (int i = 0; i < 3; ++i)
        sectionSwitches[index(i)] = makeSwitch(content, tree, names.sectionSwitchNames[i], sectionTexts[i]);

    for (const auto& id : names.driveTypeNames)
        driveTypeButtons.push_back(makeSelector(content, tree, id));
    for (const auto& id : names.preampChannelNames)
        channelButtons.push_back(makeSelector(content, tree, id));
    for (const auto& id : names.powerAmpTypeNames)
        powerAmpTypeButtons.push_back(makeSelector(content, tree, id));
    for (auto* group : {&driveTypeButtons, &channelButtons, &powerAmpTypeButtons})
        for (size_t i = 0; i < group->size(); ++i)
            (*group)[i].button->onClick = [this, group, i] { selectMember(*group, i); };

    for (const auto& id : names.ioNames)
        ioPages.push_back(std::make_unique<IOPage>(p, tree, id));
    for (int i = 0; i < names.driveTypeNames.size(); ++i)
        drivePages.push_back(std::make_unique<DrivePage>(p, tree, i));
    preampPages.push_back(std::make_unique<PreampPageBase>(p, tree, 0));
    preampPages.push_back(std::make_unique<PreampPageV1>(p, tree, 1));
    preampPages.push_back(std::make_unique<PreampPageV2>(p, tree, 2));
    preampPages.push_back(std::make_unique<PreampPageV2>(p, tree, 3));
    for (int i = 0; i < names.powerAmpTypeNames.size(); ++i)
        powerAmpPages.push_back(std::make_unique<PowerampPage>(p, tree, i));

    for (auto& page : ioPages)
        content.addAndMakeVisible(*page);
    content.addAndMakeVisible(cabinetPanel);

    for (auto* pages : {&drivePages, &preampPages, &powerAmpPages})
        for (auto& page : *pages)
            content.addChildComponent(*page);
    showPlayingPages();

    // The bottom row: each control after its label, the factor's value next
    // to its label and its slider after it.
    const auto bottomLabel = [this](juce::Label& label, const juce::String& text, juce::Component& control,
                                    const juce::String& parameterId)
    {
        label.setText(text, juce::dontSendNotification);
        label.setJustificationType(juce::Justification::centredLeft);
        label.setMinimumHorizontalScale(0.7f);
        label.attachToComponent(nullptr, false);
        VantoriaLookAndFeel::setTextHeight(label, bottomRowText);
        VantoriaLookAndFeel::setTextHeight(control, bottomRowText);
        const auto help = ControlGuide::tooltip(parameterId);
        label.setTooltip(help);
        if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(&control))
            client->setTooltip(help);
        content.addAndMakeVisible(label);
        content.addAndMakeVisible(control);
    };
    oversamplingSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    oversamplingSlider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 44, bottomRowHeight - 6);
    oversamplingSlider.setTextValueSuffix("x");
    bottomLabel(oversamplingLabel, "Oversampling", oversamplingSlider, names.oversamplingId);
    bottomLabel(offlineOversamplingLabel, "Offline", offlineOversamplingBox, names.offlineOversamplingId);
    bottomLabel(processingModeLabel, "Mode", processingModeBox, names.processingModeId);

    oversamplingSlider.setTitle("Oversampling factor");
    offlineOversamplingBox.setTitle("Oversampling when rendering offline");
    processingModeBox.setTitle("Processing mode");
    offlineOversamplingBox.addItemList(offlineChoiceTexts, 1);
    processingModeBox.addItemList(names.processingModeChoices, 1);
    content.addChildComponent(otherInputHint); // over the bottom row's factors

    oversamplingAttachment = std::make_unique<juce::SliderParameterAttachment>(
        *tree.getParameter(names.oversamplingId), oversamplingSlider);
    offlineOversamplingAttachment = std::make_unique<juce::ComboBoxParameterAttachment>(
        *tree.getParameter(names.offlineOversamplingId), offlineOversamplingBox);
    processingModeAttachment = std::make_unique<juce::ComboBoxParameterAttachment>(
        *tree.getParameter(names.processingModeId), processingModeBox);

    // Meters in the input and output columns, under their knobs; the input's
    // marks where a guitar's DI belongs.
    inputMeter.setRange(
        diLowDb, diHighDb,
        "A guitar DI belongs in the marked range: peaks of -18 to -6 dBFS, the 0.13 to 0.5 V a "
        "pickup gives on hard playing");
    content.addAndMakeVisible(inputMeter);
    content.addAndMakeVisible(outputMeter);

    // Header: the tuner and the window size.
    tunerButton.setTitle("Tuner");
    tunerButton.setDescription("Shows the tuner over the amp's controls");
    tunerButton.setTooltip("Shows a chromatic tuner over the amp's controls.");
    tunerButton.onClick = [this] { showTuner(tunerButton.getToggleState()); };
    content.addAndMakeVisible(tunerButton);
    for (const int percent : sizeChoices)
        sizeBox.addItem(juce::String(percent) + " %", percent);
    sizeBox.setTitle("Window size");
    sizeBox.setTooltip("The window's size. Sizes larger than your screen are greyed out.");
    sizeBox.onChange = [this]
    {
        if (const int percent = sizeBox.getSelectedId(); percent > 0)
            setScalePercent(percent);
    };
    content.addAndMakeVisible(sizeBox);

    // The tuner, closed; its reference is this project's, else the player's last.
    auto& tuner = audioProcessor.tuner();
    const double reference = audioProcessor.tunerReference() > 0.0
                                 ? audioProcessor.tunerReference()
                                 : audioProcessor.userSettings().tunerReference();
    tuner.setReference(reference);
    tunerPanel.setReference(reference);
    tunerPanel.setMuting(tuner.isMuting());
    tunerPanel.onReferenceChange = [this](double hertz)
    {
        audioProcessor.setTunerReference(hertz);
        audioProcessor.userSettings().setTunerReference(hertz);
    };
    tunerPanel.onMuteChange = [this](bool mute) { audioProcessor.tuner().setMuting(mute); };
    tunerPanel.onClose = [this] { showTuner(false); };
    content.addChildComponent(tunerPanel);
    cabinetPanel.onMicrophone = [this] { showMicrophone(!microphonePanel.isVisible()); };
    microphonePanel.onClose = [this] { showMicrophone(false); };
    content.addChildComponent(microphonePanel);

    // Set last, so that every child created above, the knobs' value boxes
    // included, is rebuilt with it.
    setLookAndFeel(&lookAndFeel);

    // The project's size, else the player's last choice, as far as the
    // screen allows. The corner keeps the design's aspect.
    content.setSize(designWidth, designHeight);
    layoutContent();
    const double percent = audioProcessor.windowScale() > 0.0 ? audioProcessor.windowScale()
                                                              : audioProcessor.userSettings().windowScale();
    {
        // Opening is not a choice: none of these resizes is recorded.
        const juce::ScopedValueSetter<bool> own(applyingScale, true);
        setSize(designWidth, designHeight);
        setResizable(true, true);
        getConstrainer()->setFixedAspectRatio(static_cast<double>(designWidth) / designHeight);
        fitToScreen();
        setScalePercent(percent);
    }
    lastTick = juce::Time::getMillisecondCounterHiRes();
    startTimerHz(30);
}

VantoriaAudioProcessorEditor::~VantoriaAudioProcessorEditor()
{
    stopTimer();
    // A closed window's tuner neither listens nor mutes.
    audioProcessor.tuner().setListening(false);

    aboutDialog.reset();
    setLookAndFeel(nullptr);
}

//==============================================================================
// Message thread: each group shows the page of the member that plays, as the
// processor's listener decided it, so what the window shows is what is heard.
void VantoriaAudioProcessorEditor::showPlayingPages()
{
    const auto show = [](std::vector<std::unique_ptr<BasicControls>>& pages, size_t playing)
    {
        for (size_t i = 0; i < pages.size(); ++i)
            pages[i]->setVisible(i == playing);
    };
    shownMembers = {audioProcessor.selectedDriveType(), audioProcessor.selectedPreampChannel(),
                    audioProcessor.selectedPowerAmpType()};
    show(drivePages, static_cast<size_t>(shownMembers[0]));
    show(preampPages, static_cast<size_t>(shownMembers[1]));
    show(powerAmpPages, static_cast<size_t>(shownMembers[2]));
}

//==============================================================================
// A click on a selector button acts as in a radio group: through the
// attachments the clicked member's parameter is switched on (it then plays, as
// the most recently switched on) and then every other member's off, each as
// one gesture the host sees. Clicking a lit member that does not play (the
// host lit two) switches the other off, so the clicked one plays. A framework
// radio group is not used: it also acts when the host switches a member on,
// and the editor would then switch the other members' parameters off by
// itself, so host automation would behave differently while the window is open.
void VantoriaAudioProcessorEditor::selectMember(std::vector<SelectorControl>& group, size_t chosen)
{
    group[chosen].attachment->setValueAsCompleteGesture(1.0f);
    for (size_t i = 0; i < group.size(); ++i)
        if (i != chosen)
            group[i].attachment->setValueAsCompleteGesture(0.0f);
}

void VantoriaAudioProcessorEditor::openAboutDialog()
{
    // A dialog already open is replaced by the new one.
    aboutDialog = std::make_unique<AboutDialog>([this] { aboutDialog.reset(); });
    aboutDialog->setAboutText(aboutText);
    content.addAndMakeVisible(*aboutDialog);
    aboutDialog->setBounds(content.getLocalBounds());
}

void VantoriaAudioProcessorEditor::paint(juce::Graphics& g)
{
    g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    g.setColour(headerBackground);
    g.fillRect(0.0f, 0.0f, static_cast<float>(getWidth()),
               static_cast<float>(rowHeight * getWidth()) / designWidth);
}

//==============================================================================
void VantoriaAudioProcessorEditor::setScalePercent(double percent)
{
    const double p = juce::jlimit(UserSettings::smallestScale, largestFit, percent);
    setSize(juce::roundToInt(designWidth * p / 100.0), juce::roundToInt(designHeight * p / 100.0));
}

void VantoriaAudioProcessorEditor::fitToScreen()
{
    const auto usable = ScreenFit::usableArea(*this);
    fittedArea = usable;
    largestFit = ScreenFit::fittingPercent(UserSettings::largestScale, UserSettings::smallestScale, usable,
                                           designWidth, designHeight);
    for (const int percent : sizeChoices)
        sizeBox.setItemEnabled(percent, percent <= largestFit);

    // A size saved on a larger screen is taken down where it is kept, so the
    // next window opens at a size that fits.
    if (audioProcessor.windowScale() > largestFit)
        audioProcessor.setWindowScale(largestFit);
    if (audioProcessor.userSettings().windowScale() > largestFit)
        audioProcessor.userSettings().setWindowScale(largestFit);

    const juce::ScopedValueSetter<bool> own(applyingScale, true);
    // Setting the limits also takes the window itself down when it is larger.
    setResizeLimits(designWidth * 3 / 4, designHeight * 3 / 4,
                    juce::roundToInt(designWidth * largestFit / 100.0),
                    juce::roundToInt(designHeight * largestFit / 100.0));
    getConstrainer()->setFixedAspectRatio(static_cast<double>(designWidth) / designHeight);
}

// In the host's window now, maybe on another screen than the main one.
void VantoriaAudioProcessorEditor::parentHierarchyChanged()
{
    juce::AudioProcessorEditor::parentHierarchyChanged();
    if (isShowing())
        fitToScreen();
}

double VantoriaAudioProcessorEditor::scalePercent() const
{
    return 100.0 * getWidth() / designWidth;
}

void VantoriaAudioProcessorEditor::showScaleChoice()
{
    const int percent = juce::roundToInt(scalePercent());
    if (std::find(std::begin(sizeChoices), std::end(sizeChoices), percent) != std::end(sizeChoices) &&
        std::abs(scalePercent() - percent) < 0.1)
        sizeBox.setSelectedId(percent, juce::dontSendNotification);
    else
        sizeBox.setText(juce::String(percent) + " %", juce::dontSendNotification);
}

// The microphone's panel and the tuner share the place over the amp.
void VantoriaAudioProcessorEditor::showMicrophone(bool open)
{
    if (open && tunerPanel.isVisible())
        showTuner(false);
    microphonePanel.setVisible(open);
    cabinetPanel.getMicButton().setToggleState(open, juce::dontSendNotification);
    if (open)
    {
        microphonePanel.refresh();
        microphonePanel.toFront(false);
    }
}

void VantoriaAudioProcessorEditor::showTuner(bool open)
{
    if (open && microphonePanel.isVisible())
        showMicrophone(false);
    tunerButton.setToggleState(open, juce::dontSendNotification);
    tunerPanel.setVisible(open);
    audioProcessor.tuner().setListening(open);
    if (open)
        tunerPanel.toFront(false);
}

void VantoriaAudioProcessorEditor::timerCallback()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    refreshDisplays(juce::jlimit(0.0, 0.5, (now - lastTick) * 0.001));
    lastTick = now;
}

void VantoriaAudioProcessorEditor::refreshDisplays(double seconds)
{
    if (shownMembers != std::array<int, 3>{audioProcessor.selectedDriveType(),
                                           audioProcessor.selectedPreampChannel(),
                                           audioProcessor.selectedPowerAmpType()})
        showPlayingPages();
    inputMeter.refresh(seconds);
    outputMeter.refresh(seconds);
    cabinetPanel.showGate();
    if (tunerPanel.isVisible())
        tunerPanel.show(audioProcessor.tuner().display());

    // A host rate no oversampling filter exists for (below 1 kHz): the amp
    // plays at 1x whatever the factor says, and the window says so.
    const double rate = audioProcessor.getSampleRate();
    const char* problem = rate > 0.0 ? audioProcessor.oversamplingProblem(rate) : nullptr;
    const juce::String label = problem != nullptr ? "Oversampling: 1x" : "Oversampling";
    if (oversamplingLabel.getText() != label)
    {
        oversamplingLabel.setText(label, juce::dontSendNotification);
        oversamplingLabel.setTooltip(problem != nullptr ? juce::String("No oversampling filter at ") +
                                                              juce::String(rate, 0) + " Hz: " + problem
                                                        : ControlGuide::tooltip("Oversampling"));
    }

    // The window moved to another screen, or the screen changed.
    if (ScreenFit::usableArea(*this) != fittedArea)
        fitToScreen();

    // A state restored while the window is open brings its size.
    double wanted = audioProcessor.windowScale();
    if (wanted > largestFit)
    {
        // Saved on a larger screen: the project keeps the size that fits this one.
        audioProcessor.setWindowScale(largestFit);
        wanted = largestFit;
    }
    if (wanted > 0.0 && std::abs(wanted - scalePercent()) > 0.5)
    {
        const juce::ScopedValueSetter<bool> own(applyingScale, true);
        setScalePercent(wanted);
    }
}

// Rows from the top: header, section switches, knob pages; from the bottom:
// oversampling row, cabinet and gate band, selector buttons. The preamp column takes the width left
// over by the fixed columns (W - 650). Every area is cut from what is left of
// its row, so a smaller window shrinks the rightmost areas first.
void VantoriaAudioProcessorEditor::resized()
{
    const float scale = static_cast<float>(getWidth()) / designWidth;
    content.setTransform(juce::AffineTransform::scale(scale));
    if (!applyingScale && getWidth() > 0)
    {
        // The player's choice: this project's size and the default of new windows.
        audioProcessor.setWindowScale(scalePercent());
        audioProcessor.userSettings().setWindowScale(scalePercent());
    }
    showScaleChoice();
}

// At the designed size, 1000 x 492.
void VantoriaAudioProcessorEditor::layoutContent()
{
    auto area = content.getLocalBounds();
    const auto preampWidth = juce::jmax(content.getWidth() - 650, 0);

    auto header = area.removeFromTop(juce::jmin(area.getHeight(), rowHeight));
    logo.setBounds(header.removeFromLeft(juce::jmin(header.getWidth(), 2 * header.getHeight())));
    versionLabel.setBounds(header.removeFromRight(juce::jmin(header.getWidth(), unitWidth)));
    sizeBox.setBounds(header.removeFromRight(juce::jmin(header.getWidth(), 90)).reduced(2, 4));
    tunerButton.setBounds(header.removeFromRight(juce::jmin(header.getWidth(), 90)).reduced(2, 3));
    titleLabel.setBounds(header);
    presetMenu.setBounds(header);

    auto switchRow = area.removeFromTop(rowHeight);
    switchRow.removeFromLeft(unitWidth);
    sectionSwitches[0].button->setBounds(switchRow.removeFromLeft(2 * unitWidth));
    sectionSwitches[1].button->setBounds(switchRow.removeFromLeft(preampWidth));
    sectionSwitches[2].button->setBounds(switchRow.removeFromLeft(250));

    auto bottomRow = area.removeFromBottom(bottomRowHeight);
    cabinetPanel.setBounds(area.removeFromBottom(juce::jmin(area.getHeight(), cabinetBandHeight)));
    auto selectorRow = area.removeFromBottom(rowHeight);
    selectorRow.removeFromLeft(unitWidth);
    for (auto& control : driveTypeButtons)
        control.button->setBounds(selectorRow.removeFromLeft(unitWidth));
    auto channelArea = selectorRow.removeFromLeft(preampWidth);
    for (auto& control : channelButtons)
        control.button->setBounds(channelArea.removeFromLeft(preampWidth / 4));
    for (auto& control : powerAmpTypeButtons)
        control.button->setBounds(selectorRow.removeFromLeft(125));

    auto pageRow = area;
    ioPages[0]->setBounds(pageRow.removeFromLeft(unitWidth));
    const auto driveArea = pageRow.removeFromLeft(2 * unitWidth);
    const auto preampArea = pageRow.removeFromLeft(preampWidth);
    const auto powerAmpArea = pageRow.removeFromLeft(250);
    ioPages[1]->setBounds(pageRow.removeFromLeft(unitWidth));
    for (auto& page : drivePages)
        page->setBounds(driveArea);
    for (auto& page : preampPages)
        page->setBounds(preampArea);
    for (auto& page : powerAmpPages)
        page->setBounds(powerAmpArea);

    // The bottom row, from the left: each label and its control; the right
    // end stays clear of the window's resize grip (18 screen pixels, 24 of
    // the design at 75 %) and leaves room for a message.
    bottomRow = bottomRow.reduced(0, 3);
    bottomRow.removeFromLeft(10);
    oversamplingLabel.setBounds(bottomRow.removeFromLeft(116));
    oversamplingSlider.setBounds(bottomRow.removeFromLeft(244));
    bottomRow.removeFromLeft(24);
    offlineOversamplingLabel.setBounds(bottomRow.removeFromLeft(62));
    offlineOversamplingBox.setBounds(bottomRow.removeFromLeft(140));
    bottomRow.removeFromLeft(24);
    processingModeLabel.setBounds(bottomRow.removeFromLeft(52));
    processingModeBox.setBounds(bottomRow.removeFromLeft(150));
    // The hint that the guitar is on the other input lies over the factors,
    // up to the mode it changes.
    otherInputHint.setBounds(oversamplingLabel.getBounds().withRight(processingModeLabel.getX() - 4));

    // Meters under the input and output knobs; the tuner over the amp's
    // columns, from the section switches to the selector buttons.
    inputMeter.setBounds(10, 165, 80, 132);
    outputMeter.setBounds(content.getWidth() - 90, 165, 80, 132);
    tunerPanel.setBounds(unitWidth, rowHeight, content.getWidth() - 2 * unitWidth, 10 * rowHeight);
    microphonePanel.setBounds(tunerPanel.getBounds());

    if (aboutDialog != nullptr)
        aboutDialog->setBounds(content.getLocalBounds());
}
