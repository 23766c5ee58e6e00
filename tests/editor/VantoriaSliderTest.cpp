#include "EditorTestSupport.h"

namespace
{
JuceRuntime runtime;

// Counts the change gestures a parameter reports to the host.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begins = 0;
    int ends = 0;
    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }
};

struct KnobFixture : ::testing::Test
{
    ProcessorWithEditor pe;
    VantoriaSlider* slider = nullptr;
    GestureCounter gestures;
    const juce::String id{"Preamp CH1 Gain"};

    void SetUp() override
    {
        pe.openEditor();
        const auto* knob = findKnob(pe.editor->getPreampPage(0), "Gain");
        ASSERT_NE(knob, nullptr);
        slider = knob->slider.get();
        parameter(*pe.processor, id).addListener(&gestures);
    }

    void TearDown() override { parameter(*pe.processor, id).removeListener(&gestures); }

    // A press and release of `button` at the centre of the dial.
    void click(juce::ModifierKeys button)
    {
        const auto centre = slider->getLocalBounds().getCentre().toFloat();
        slider->mouseDown(mouseEvent(*slider, centre, button));
        slider->mouseUp(mouseEvent(*slider, centre, button));
    }
};

TEST_F(KnobFixture, rightClickReleaseOpensTheValueEditorAndTyping75SetsTheParameter)
{
    auto* box = valueBoxOf(*slider);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->getCurrentTextEditor(), nullptr);

    click(rightButton);
    auto* textEditor = box->getCurrentTextEditor();
    ASSERT_NE(textEditor, nullptr);
    EXPECT_EQ(textEditor->getText(), "50");

    textEditor->setText("75");
    textEditor->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));

    // The text editor reports its return key through the message loop.
    ASSERT_TRUE(dispatchUntil([&] { return box->getCurrentTextEditor() == nullptr; }));
    EXPECT_EQ(pe.value(id), 75.0f);
    EXPECT_EQ(pe.processor->controlSnapshot().preampKnobs[0].gain, 75);
}

TEST_F(KnobFixture, aLeftClickOpensNoValueEditor)
{
    click(leftButton);
    EXPECT_EQ(valueBoxOf(*slider)->getCurrentTextEditor(), nullptr);
    EXPECT_EQ(pe.value(id), 50.0f);
}

TEST_F(KnobFixture, aDragThatStartsOnTheValueTextTurnsTheKnobWithinOneGesture)
{
    auto& editor = *pe.editor;
    const auto* box = valueBoxOf(*slider);
    const auto onText = box->getBounds().getCentre();

    // The window routes a press to the component under the mouse: the knob.
    auto* target = editor.getComponentAt(editor.getLocalPoint(slider, onText));
    ASSERT_EQ(target, slider);

    const auto start = onText.toFloat();
    const auto end = start.translated(0.0f, -50.0f); // upwards, a fifth of the full travel
    slider->mouseDown(mouseEvent(*slider, start, leftButton));
    slider->mouseDrag(mouseEvent(*slider, end, start, leftButton));
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 0);
    slider->mouseUp(mouseEvent(*slider, end, start, leftButton));

    EXPECT_EQ(pe.value(id), 70.0f);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);
}

TEST_F(KnobFixture, aRightClickEndsTheGestureItsPressBegan)
{
    click(rightButton);
    EXPECT_EQ(gestures.begins, gestures.ends);
    EXPECT_EQ(gestures.ends, 1);
}

TEST_F(KnobFixture, aClickOnTheOversamplingValueTextLeavesTheFactorAlone)
{
    auto& editor = *pe.editor;
    auto& oversampling = editor.getOversamplingSlider();
    const auto* box = valueBoxOf(oversampling);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getText(), "1x");

    // Beside a linear track, the value box keeps its clicks: passed through to
    // the slider, they would land past the track's end.
    const auto onText = editor.getLocalPoint(&oversampling, box->getBounds().getCentre());
    EXPECT_EQ(editor.getComponentAt(onText), box);

    juce::Component* label = valueBoxOf(oversampling); // its mouse handlers are public here
    const auto local = label->getLocalBounds().getCentre().toFloat();
    label->mouseDown(mouseEvent(*label, local, leftButton));
    label->mouseUp(mouseEvent(*label, local, leftButton));
    EXPECT_EQ(pe.value("Oversampling"), 1.0f);
}

// One move of a drag from the dial's centre: pixels up, Shift held.
struct DragStep
{
    float up;
    bool shift;
};

TEST_F(KnobFixture, shiftDragsATenthAsFarAndChangingShiftMidDragDoesNotJump)
{
    const juce::ModifierKeys shifted = leftButton.withFlags(juce::ModifierKeys::shiftModifier);
    struct Case
    {
        const char* name;
        std::vector<DragStep> steps;
        std::vector<float> values; // after each step
    };
    const Case cases[] = {
        {"normal: 25 px is a tenth", {{25.0f, false}, {50.0f, false}}, {60.0f, 70.0f}},
        {"fine: 25 px is a hundredth", {{25.0f, true}, {250.0f, true}}, {51.0f, 60.0f}},
        // Shift pressed at 50 px: from there on 25 px moves 1; released at
        // 75 px: from there 25 px moves 10 again.
        {"shift pressed and released mid-drag",
         {{50.0f, false}, {75.0f, true}, {100.0f, true}, {125.0f, false}},
         {70.0f, 71.0f, 72.0f, 82.0f}},
        {"fine drag stops at the end of the range", {{-1250.0f, true}}, {0.0f}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setParameter(*pe.processor, id, 50.0f);
        const auto start = slider->getLocalBounds().getCentre().toFloat();
        const int beginsBefore = gestures.begins;
        slider->mouseDown(mouseEvent(*slider, start, c.steps.front().shift ? shifted : leftButton));
        for (size_t k = 0; k < c.steps.size(); ++k)
        {
            const auto at = start.translated(0.0f, -c.steps[k].up);
            slider->mouseDrag(mouseEvent(*slider, at, start, c.steps[k].shift ? shifted : leftButton));
            EXPECT_EQ(pe.value(id), c.values[k]) << "step " << k;
        }
        slider->mouseUp(mouseEvent(*slider, start.translated(0.0f, -c.steps.back().up), start, leftButton));
        EXPECT_EQ(gestures.begins, beginsBefore + 1);
        EXPECT_EQ(gestures.ends, gestures.begins);
    }
}

TEST_F(KnobFixture, doubleClickReturnsEveryKnobToItsDefault)
{
    // A knob of each kind of page: its parameter's default, whatever it is.
    const struct
    {
        const char* id;
        float moved;
        float defaultValue;
    } cases[] = {{"Preamp CH1 Gain", 80.0f, 50.0f}, {"Input", 12.0f, 0.0f}, {"Cab Low Cut", 150.0f, 20.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        juce::Slider* knob = nullptr;
        std::function<void(juce::Component&)> search = [&](juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                if (auto* s = dynamic_cast<juce::Slider*>(child); s != nullptr && s->getName() == c.id)
                    knob = s;
                search(*child);
            }
        };
        search(*pe.editor);
        ASSERT_NE(knob, nullptr);
        setParameter(*pe.processor, c.id, c.moved);
        ASSERT_EQ(pe.value(c.id), c.moved);
        const auto centre = knob->getLocalBounds().getCentre().toFloat();
        knob->mouseDoubleClick(mouseEvent(*knob, centre, leftButton));
        EXPECT_EQ(pe.value(c.id), c.defaultValue);
    }
}

TEST_F(KnobFixture, theMouseWheelTurnsTheKnobInOneGesturePerStep)
{
    setParameter(*pe.processor, id, 50.0f);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.1f;
    const auto centre = slider->getLocalBounds().getCentre().toFloat();
    slider->mouseWheelMove(mouseEvent(*slider, centre, juce::ModifierKeys()), wheel);
    const float up = pe.value(id);
    EXPECT_GT(up, 50.0f);
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 1);

    // The slider drops a second wheel event of the same time as a duplicate.
    wheel.deltaY = -0.1f;
    juce::Thread::sleep(2);
    slider->mouseWheelMove(mouseEvent(*slider, centre, juce::ModifierKeys()), wheel);
    EXPECT_LT(pe.value(id), up);
}

// Every control a player can reach is reachable for screen readers too: it
// is accessible and has a title that says what it is (a button's text serves
// as its title). The framework builds the handlers from these once the
// window is on screen; knobs read their value as the window shows it.
TEST(Accessibility, everyControlOfTheWindowIsAccessibleWithATitle)
{
    ProcessorWithEditor pe;
    pe.openEditor();
    int sliders = 0, buttons = 0, boxes = 0;
    std::function<void(juce::Component&)> visit = [&](juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            const bool slider = dynamic_cast<juce::Slider*>(child) != nullptr;
            auto* button = dynamic_cast<juce::Button*>(child);
            const bool box = dynamic_cast<juce::ComboBox*>(child) != nullptr;
            if (slider || button != nullptr || box)
            {
                SCOPED_TRACE((child->getName() + " / " + child->getTitle()).toStdString());
                EXPECT_TRUE(child->isAccessible());
                const bool titled = child->getTitle().isNotEmpty() ||
                                    (button != nullptr && button->getButtonText().isNotEmpty());
                EXPECT_TRUE(titled);
                sliders += slider;
                buttons += button != nullptr;
                boxes += box;
            }
            // A combo box's arrow and a slider's value box belong to their control.
            if (!slider && !box)
                visit(*child);
        }
    };
    visit(*pe.editor);
    // The walk reached the window's knobs, switches and choices.
    EXPECT_GT(sliders, 30);
    EXPECT_GT(buttons, 10);
    EXPECT_GT(boxes, 3);
}
} // namespace
