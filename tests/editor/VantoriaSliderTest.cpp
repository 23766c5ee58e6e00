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
    EXPECT_EQ(pe.processor->knobBank().preamp[0].load(), 75);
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
} // namespace
