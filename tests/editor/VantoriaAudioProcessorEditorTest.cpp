#include "EditorTestSupport.h"

#include "editor/ControlGuide.h"

#include <thread>

namespace
{
JuceRuntime runtime;

using Getter = std::function<juce::Component&(VantoriaAudioProcessorEditor&)>;

// One row of the layout table. The bounds are relative to the component's parent, as getBounds()
// reports them.
struct BoundsCase
{
    const char* area;
    // The getters return different component types, so each lambda names juce::Component& as its
    // return type. Without that, a lambda would try to return a copy, and components cannot be
    // copied.
    Getter component;
    juce::Rectangle<int> bounds;
};

TEST(VantoriaAudioProcessorEditor, everyAreaOfTheWindowHasItsBoundsAt1000By492)
{
    using E = VantoriaAudioProcessorEditor;
    const BoundsCase cases[] = {
        {"logo", [](E& e) -> juce::Component& { return e.getLogo(); }, {0, 0, 60, 30}},
        {"version", [](E& e) -> juce::Component& { return e.getVersionLabel(); }, {900, 0, 100, 30}},
        {"title", [](E& e) -> juce::Component& { return e.getTitleLabel(); }, {60, 0, 660, 30}},
        {"tuner switch", [](E& e) -> juce::Component& { return e.getTunerButton(); }, {722, 3, 86, 24}},
        {"size choice", [](E& e) -> juce::Component& { return e.getSizeBox(); }, {812, 4, 86, 22}},
        {"input meter", [](E& e) -> juce::Component& { return e.getInputMeter(); }, {10, 165, 80, 132}},
        {"output meter", [](E& e) -> juce::Component& { return e.getOutputMeter(); }, {910, 165, 80, 132}},
        {"tuner", [](E& e) -> juce::Component& { return e.getTunerPanel(); }, {100, 30, 800, 300}},
        {"DRIVE", [](E& e) -> juce::Component& { return e.getSectionSwitch(0); }, {100, 30, 200, 30}},
        {"PREAMP", [](E& e) -> juce::Component& { return e.getSectionSwitch(1); }, {300, 30, 350, 30}},
        {"POWERAMP", [](E& e) -> juce::Component& { return e.getSectionSwitch(2); }, {650, 30, 250, 30}},
        {"TS", [](E& e) -> juce::Component& { return e.getDriveTypeButton(0); }, {100, 300, 100, 30}},
        {"SD", [](E& e) -> juce::Component& { return e.getDriveTypeButton(1); }, {200, 300, 100, 30}},
        {"CH1", [](E& e) -> juce::Component& { return e.getChannelButton(0); }, {300, 300, 87, 30}},
        {"CH2", [](E& e) -> juce::Component& { return e.getChannelButton(1); }, {387, 300, 87, 30}},
        {"CH3", [](E& e) -> juce::Component& { return e.getChannelButton(2); }, {474, 300, 87, 30}},
        {"CH4", [](E& e) -> juce::Component& { return e.getChannelButton(3); }, {561, 300, 87, 30}},
        {"6L6", [](E& e) -> juce::Component& { return e.getPowerAmpTypeButton(0); }, {650, 300, 125, 30}},
        {"EL34", [](E& e) -> juce::Component& { return e.getPowerAmpTypeButton(1); }, {775, 300, 125, 30}},
        {"input page", [](E& e) -> juce::Component& { return e.getIOPage(0); }, {0, 60, 100, 240}},
        {"TS page", [](E& e) -> juce::Component& { return e.getDrivePage(0); }, {100, 60, 200, 240}},
        {"SD page", [](E& e) -> juce::Component& { return e.getDrivePage(1); }, {100, 60, 200, 240}},
        {"CH1 page", [](E& e) -> juce::Component& { return e.getPreampPage(0); }, {300, 60, 350, 240}},
        {"CH2 page", [](E& e) -> juce::Component& { return e.getPreampPage(1); }, {300, 60, 350, 240}},
        {"CH3 page", [](E& e) -> juce::Component& { return e.getPreampPage(2); }, {300, 60, 350, 240}},
        {"CH4 page", [](E& e) -> juce::Component& { return e.getPreampPage(3); }, {300, 60, 350, 240}},
        {"6L6 page", [](E& e) -> juce::Component& { return e.getPowerAmpPage(0); }, {650, 60, 250, 240}},
        {"EL34 page", [](E& e) -> juce::Component& { return e.getPowerAmpPage(1); }, {650, 60, 250, 240}},
        {"output page", [](E& e) -> juce::Component& { return e.getIOPage(1); }, {900, 60, 100, 240}},
        {"oversampling label",
         [](E& e) -> juce::Component& { return e.getOversamplingLabel(); },
         {10, 463, 116, 26}},
        {"oversampling slider",
         [](E& e) -> juce::Component& { return e.getOversamplingSlider(); },
         {126, 463, 244, 26}},
        {"offline label",
         [](E& e) -> juce::Component& { return e.getOfflineOversamplingLabel(); },
         {394, 463, 62, 26}},
        {"offline oversampling",
         [](E& e) -> juce::Component& { return e.getOfflineOversamplingBox(); },
         {456, 463, 140, 26}},
        {"mode label",
         [](E& e) -> juce::Component& { return e.getProcessingModeLabel(); },
         {620, 463, 52, 26}},
        {"processing mode",
         [](E& e) -> juce::Component& { return e.getProcessingModeBox(); },
         {672, 463, 150, 26}},
        {"cabinet and gate band",
         [](E& e) -> juce::Component& { return e.getCabinetGatePanel(); },
         {0, 330, 1000, 130}},
    };

    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;
    ASSERT_EQ(editor.getWidth(), 1000);
    ASSERT_EQ(editor.getHeight(), 492);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.area);
        EXPECT_EQ(c.component(editor).getBounds(), c.bounds);
    }
}

TEST(VantoriaAudioProcessorEditor, headerAndBottomRowShowTheirTextsAndChoices)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;

    EXPECT_EQ(editor.getTitleLabel().getText(), "Tarnwick");
    EXPECT_EQ(editor.getVersionLabel().getText(), "V 1.0.0");
    EXPECT_EQ(editor.getSectionSwitch(0).getButtonText(), "DRIVE");
    EXPECT_EQ(editor.getSectionSwitch(2).getButtonText(), "POWERAMP");
    EXPECT_EQ(editor.getOversamplingSlider().getTextFromValue(4.0), "4x");
    EXPECT_EQ(editor.getOfflineOversamplingBox().getNumItems(), 4);
    EXPECT_EQ(editor.getOfflineOversamplingBox().getText(), "Same as live");
    EXPECT_EQ(editor.getProcessingModeBox().getText(), "Mono - Left");
    // Every control of the bottom row has its label.
    EXPECT_EQ(editor.getOversamplingLabel().getText(), "Oversampling");
    EXPECT_EQ(editor.getOfflineOversamplingLabel().getText(), "Offline");
    EXPECT_EQ(editor.getProcessingModeLabel().getText(), "Mode");
}

// At a host rate no oversampling filter exists for, the window says the amp
// plays at 1x, and why; at a usual rate it says nothing of the kind, and its
// tooltip is the control's own help (nullptr below).
TEST(VantoriaAudioProcessorEditor, theOversamplingLabelSaysWhenTheRateAllowsOnly1x)
{
    const struct
    {
        double rate;
        const char* label;
        const char* why;
    } cases[] = {{500.0, "Oversampling: 1x", "No oversampling filter at 500 Hz: host rate below 1 kHz"},
                 {8000.0, "Oversampling", nullptr},
                 {48000.0, "Oversampling", nullptr}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        ProcessorWithEditor pe;
        pe.openEditor();
        prepareAs(*pe.processor, 2, c.rate, 64);
        pe.editor->refreshDisplays(1.0 / 30.0);
        EXPECT_EQ(pe.editor->getOversamplingLabel().getText(), c.label);
        EXPECT_EQ(pe.editor->getOversamplingLabel().getTooltip(),
                  c.why != nullptr ? juce::String(c.why) : ControlGuide::tooltip("Oversampling"));
    }
}

// At 75 % every control of the bottom row is legible and easy to hit: its
// text fits its label unsqueezed, descenders included, inside the window;
// the factor's value sits beside its label; nothing lies under the window's
// resize grip; every control is at least 18 px tall on screen.
TEST(VantoriaAudioProcessorEditor, theBottomRowIsLegibleAndClearOfTheResizeGripAt75Percent)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;
    editor.setScalePercent(75.0);
    ASSERT_EQ(editor.getWidth(), 750);

    juce::Component* grip = nullptr;
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*>(child) != nullptr)
            grip = child;
    ASSERT_NE(grip, nullptr);
    const auto gripArea = grip->getBounds();

    auto& lookAndFeel = dynamic_cast<VantoriaLookAndFeel&>(editor.getLookAndFeel());
    const auto onScreen = [&](juce::Component& c) { return editor.getLocalArea(&c, c.getLocalBounds()); };
    for (auto* label : {&editor.getOversamplingLabel(), &editor.getOfflineOversamplingLabel(),
                        &editor.getProcessingModeLabel()})
    {
        SCOPED_TRACE(label->getText());
        const auto font = lookAndFeel.getLabelFont(*label);
        const auto inner = label->getBorderSize().subtractedFrom(label->getLocalBounds());
        EXPECT_LE(font.getStringWidthFloat(label->getText()), static_cast<float>(inner.getWidth()));
        EXPECT_LE(font.getHeight(), static_cast<float>(label->getHeight()));
        EXPECT_GE(font.getHeight() * 0.75f, 12.0f); // on screen at 75 %
        EXPECT_TRUE(editor.getLocalBounds().contains(onScreen(*label)));
    }
    for (auto* control : std::initializer_list<juce::Component*>{&editor.getOversamplingSlider(),
                                                                 &editor.getOfflineOversamplingBox(),
                                                                 &editor.getProcessingModeBox()})
    {
        SCOPED_TRACE(control->getTitle());
        const auto area = onScreen(*control);
        EXPECT_TRUE(editor.getLocalBounds().contains(area));
        EXPECT_FALSE(area.intersects(gripArea));
        EXPECT_GE(area.getHeight(), 18);
    }

    // The factor's value box starts where its label ends, and its track has
    // room for a thumb.
    auto& slider = editor.getOversamplingSlider();
    EXPECT_EQ(slider.getTextBoxPosition(), juce::Slider::TextBoxLeft);
    EXPECT_EQ(slider.getX(), editor.getOversamplingLabel().getRight());
    EXPECT_GE(slider.getHeight(), 24);
}

// Every control of the window says what it does when the pointer rests on
// it, and the four level-like knobs say how they differ.
TEST(VantoriaAudioProcessorEditor, everyControlHasATooltip)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;
    int checked = 0;
    std::function<void(juce::Component&)> visit = [&](juce::Component& c)
    {
        const bool isControl = dynamic_cast<juce::Slider*>(&c) != nullptr ||
                               dynamic_cast<juce::Button*>(&c) != nullptr ||
                               dynamic_cast<juce::ComboBox*>(&c) != nullptr;
        // The tuner's own controls and the about dialog are outside this check.
        if (dynamic_cast<TunerPanel*>(&c) != nullptr || dynamic_cast<AboutDialog*>(&c) != nullptr)
            return;
        if (isControl && c.getParentComponent() != nullptr &&
            dynamic_cast<juce::ComboBox*>(c.getParentComponent()) == nullptr)
        {
            auto* client = dynamic_cast<juce::TooltipClient*>(&c);
            ASSERT_NE(client, nullptr) << c.getName();
            ++checked;
            EXPECT_TRUE(client->getTooltip().isNotEmpty()) << c.getName() << " " << c.getTitle();
        }
        for (auto* child : c.getChildren())
            visit(*child);
    };
    visit(editor.getContent());
    // Not vacuous: the 44 knobs of every page and band, 5 switches, 8
    // selectors, the bottom row's 3 controls and the header's were all seen.
    EXPECT_GE(checked, 63);

    const juce::StringArray distinct{
        ControlGuide::tooltip("Preamp CH1 Gain"),    ControlGuide::tooltip("Preamp CH1 Volume"),
        ControlGuide::tooltip("Preamp CH1 Level"),   ControlGuide::tooltip("Poweramp 6L6 Master"),
        ControlGuide::tooltip("Poweramp 6L6 Level"), ControlGuide::tooltip("Drive TS Level")};
    for (int i = 0; i < distinct.size(); ++i)
        EXPECT_EQ(distinct.indexOf(distinct[i]), i) << distinct[i];
    for (const auto* id : {"TS", "SD", "CH1", "CH2", "CH3", "CH4", "6L6", "EL34", "Poweramp EL34 Presence",
                           "Poweramp EL34 Depth"})
        EXPECT_TRUE(ControlGuide::tooltip(id).isNotEmpty()) << id;
}

//==============================================================================
// Controls are bound both ways through the parameter tree.

TEST(VantoriaAudioProcessorEditor, bottomRowAndSwitchesFollowTheirParametersBothWays)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;

    // Set on the message thread, so the slider has already followed when the call returns and no
    // dispatching is needed.
    setParameter(*pe.processor, "Oversampling", 4.0f);
    EXPECT_EQ(editor.getOversamplingSlider().getValue(), 4.0);
    // The parameter's plain value is the index of the chosen item, so the third item gives 2.
    editor.getProcessingModeBox().setSelectedItemIndex(2, juce::sendNotificationSync);
    EXPECT_EQ(pe.value("Processing Mode"), 2.0f);
    editor.getOfflineOversamplingBox().setSelectedItemIndex(3, juce::sendNotificationSync);
    EXPECT_EQ(pe.value("Oversampling Offline"), 3.0f);

    // A triggered click is only posted, so its effect on the parameter has to be awaited. The
    // preamp starts switched on, and the click turns it off.
    editor.getSectionSwitch(1).triggerClick();
    ASSERT_TRUE(dispatchUntil([&] { return pe.value("Preamp On") == 0.0f; }));
    setParameter(*pe.processor, "Poweramp On", 0.0f);
    EXPECT_FALSE(editor.getSectionSwitch(2).getToggleState());
}

TEST(VantoriaAudioProcessorEditor, clickingCh3SelectsItAndShowsOnlyItsPage)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;

    editor.getChannelButton(2).triggerClick();
    ASSERT_TRUE(dispatchUntil([&] { return editor.getPreampPage(2).isVisible(); }));

    EXPECT_EQ(pe.value("CH3"), 1.0f);
    EXPECT_EQ(pe.value("CH1"), 0.0f);
    EXPECT_EQ(pe.processor->selectedPreampChannel(), 2);
    EXPECT_FALSE(editor.getChannelButton(0).getToggleState());
    // The three other pages are checked one by one, because a visible CH3 page alone does not show
    // that the old one was hidden.
    for (int channel : {0, 1, 3})
        EXPECT_FALSE(editor.getPreampPage(channel).isVisible()) << "CH" << channel + 1;

    // Clicking the selected member again keeps it selected.
    editor.getChannelButton(2).triggerClick();
    // Nothing should change this time, so there is no condition to wait for. Running the loop for
    // 50 ms gives the click time to be handled before the state is checked.
    dispatchFor(50);
    EXPECT_EQ(pe.value("CH3"), 1.0f);
    EXPECT_TRUE(editor.getChannelButton(2).getToggleState());
    EXPECT_TRUE(editor.getPreampPage(2).isVisible());
}

TEST(VantoriaAudioProcessorEditor, opensOnThePagesOfTheRestoredOrCurrentSelections)
{
    // A state saved with EL34 and SD selected, restored into a fresh processor.
    juce::MemoryBlock state;
    {
        // The source processor lives only in this block, so the saved state is all that reaches
        // the second one.
        VantoriaAudioProcessor source;
        // The new member is switched on before the old one is switched off, so the group is never
        // without a lit member.
        setParameter(source, "EL34", 1.0f);
        setParameter(source, "6L6", 0.0f);
        setParameter(source, "SD", 1.0f);
        setParameter(source, "TS", 0.0f);
        source.getStateInformation(state);
    }

    ProcessorWithEditor pe;
    pe.processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    pe.openEditor();
    auto& editor = *pe.editor;

    // Checked with no dispatching after the editor opens, so the pages have to be right from the
    // start and not only after a later update. The state left the preamp group alone, which is why
    // its first page shows.
    EXPECT_TRUE(editor.getPowerAmpPage(1).isVisible());
    EXPECT_FALSE(editor.getPowerAmpPage(0).isVisible());
    EXPECT_TRUE(editor.getDrivePage(1).isVisible());
    EXPECT_FALSE(editor.getDrivePage(0).isVisible());
    EXPECT_TRUE(editor.getPreampPage(0).isVisible());
    EXPECT_TRUE(editor.getIOPage(0).isVisible());
    EXPECT_TRUE(editor.getIOPage(1).isVisible());
}

TEST(VantoriaAudioProcessorEditor, opensOnTheSdPageWhileSdIsOnEvenWithTsOn)
{
    ProcessorWithEditor pe;
    // TS is on by default and is left on, so both members are lit when the editor opens. The
    // change comes before the editor exists, so the editor has to take the selection from the
    // processor.
    setParameter(*pe.processor, "SD", 1.0f);
    pe.openEditor();

    EXPECT_TRUE(pe.editor->getDrivePage(1).isVisible());
    EXPECT_FALSE(pe.editor->getDrivePage(0).isVisible());
}

// What the window shows is what plays: each group shows the page of the member
// the processor plays, whatever the host switches.
TEST(VantoriaAudioProcessorEditor, eachGroupShowsThePageOfTheMemberThatPlays)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;
    // True only if the given page is visible and the three others are hidden. Waiting on this
    // covers both halves of a page change, so a moment with two pages showing, or none, does not
    // end the wait.
    const auto onlyPreampPage = [&](int shown)
    {
        for (int channel = 0; channel < 4; ++channel)
            if (editor.getPreampPage(channel).isVisible() != (channel == shown))
                return false;
        return true;
    };

    // The host switches a second channel on: it plays and its page shows; the
    // editor leaves the first one lit.
    setParameter(*pe.processor, "CH3", 1.0f);
    ASSERT_TRUE(dispatchUntil([&] { return onlyPreampPage(2); }));
    EXPECT_EQ(pe.value("CH1"), 1.0f);
    EXPECT_TRUE(editor.getChannelButton(0).getToggleState());
    EXPECT_TRUE(editor.getChannelButton(2).getToggleState());

    // It switches the playing one off: the one still lit plays and shows.
    setParameter(*pe.processor, "CH3", 0.0f);
    ASSERT_TRUE(dispatchUntil([&] { return onlyPreampPage(0); }));
    EXPECT_EQ(pe.processor->selectedPreampChannel(), 0);

    // Every channel off: the last one keeps playing, and its page stays.
    setParameter(*pe.processor, "CH1", 0.0f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_TRUE(onlyPreampPage(0));

    // The other groups are left as they were.
    EXPECT_TRUE(editor.getDrivePage(0).isVisible());
    EXPECT_FALSE(editor.getDrivePage(1).isVisible());
    EXPECT_TRUE(editor.getPowerAmpPage(0).isVisible());
}

// The host lit "CH3" beside "CH1", so CH3 plays; a click on the lit "CH1"
// makes CH1 the one that plays (the click switches CH3 off).
TEST(VantoriaAudioProcessorEditor, clickingALitMemberThatDoesNotPlayMakesItPlay)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;
    setParameter(*pe.processor, "CH3", 1.0f);
    ASSERT_TRUE(dispatchUntil([&] { return editor.getPreampPage(2).isVisible(); }));

    // CH1 is already lit, so a plain toggle would switch it off. The click must instead keep it at
    // 1 and bring CH3 down to 0, which leaves CH1 as the only lit member and so the one that
    // plays.
    editor.getChannelButton(0).triggerClick();
    ASSERT_TRUE(dispatchUntil([&] { return editor.getPreampPage(0).isVisible(); }));
    EXPECT_EQ(pe.processor->selectedPreampChannel(), 0);
    EXPECT_EQ(pe.value("CH1"), 1.0f);
    EXPECT_EQ(pe.value("CH3"), 0.0f);
    EXPECT_FALSE(editor.getPreampPage(2).isVisible());
}

//==============================================================================
// Selection changes can arrive on the audio thread; pages change only on the
// message thread, and never once the editor is gone.

TEST(VantoriaAudioProcessorEditor, aSelectionChangedOnAnotherThreadShowsItsPageOnlyFromTheMessageLoop)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    auto& editor = *pe.editor;

    // Joining before the checks makes the outcome certain: the parameter change is complete, yet
    // no message has been dispatched since. The processor already reports the new type while the
    // page is still hidden, and only the dispatching at the end may show it.
    std::thread audioThread([&] { setParameter(*pe.processor, "EL34", 1.0f); });
    audioThread.join();

    EXPECT_EQ(pe.processor->selectedPowerAmpType(), 1);
    EXPECT_FALSE(editor.getPowerAmpPage(1).isVisible()) << "changed outside the message loop";

    EXPECT_TRUE(dispatchUntil([&] { return editor.getPowerAmpPage(1).isVisible(); }));
}

TEST(VantoriaAudioProcessorEditor, aChangePendingWhenTheEditorClosesIsDroppedAndTheNextEditorShowsIt)
{
    ProcessorWithEditor pe;
    pe.openEditor();

    // The change is made while the editor is open but no message is dispatched, so the page update
    // is still pending when the editor is destroyed.
    std::thread audioThread([&] { setParameter(*pe.processor, "CH4", 1.0f); });
    audioThread.join();
    pe.editor.reset();
    // Runs the loop with the editor gone; an update still aimed at it would be delivered here.
    dispatchFor(50);

    // Later changes reach no editor at all.
    std::thread lateChange([&] { setParameter(*pe.processor, "CH1", 0.0f); });
    lateChange.join();
    dispatchFor(50);

    // The new editor received neither change as a notice, so it can only get the right page from
    // the processor's present selection. The page index counts from 0, so CH4 is page 3.
    pe.openEditor();
    EXPECT_TRUE(pe.editor->getPreampPage(3).isVisible());
    EXPECT_FALSE(pe.editor->getPreampPage(0).isVisible());
}
} // namespace
