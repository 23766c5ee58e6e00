#include "EditorTestSupport.h"

#include "cabinet/BuiltInCabinets.h"

#include <cmath>

namespace
{
// The curve's mean level (dB) between two frequencies.
double bandDb(const MicrophonePanel& panel, double lowHz, double highHz)
{
    double sum = 0.0;
    int n = 0;
    for (size_t i = 0; i < panel.curveFrequencies().size(); ++i)
        if (panel.curveFrequencies()[i] >= lowHz && panel.curveFrequencies()[i] <= highHz)
        {
            sum += panel.curveDb()[i];
            ++n;
        }
    return n > 0 ? sum / n : NAN;
}

MicrophonePanel& openPanel(ProcessorWithEditor& pe)
{
    pe.openEditor();
    pe.editor->getCabinetGatePanel().getMicButton().triggerClick();
    EXPECT_TRUE(dispatchUntil([&] { return pe.editor->getMicrophonePanel().isVisible(); }));
    return pe.editor->getMicrophonePanel();
}
} // namespace

// Going to "Custom" by the box, by grabbing a knob or by choosing a
// microphone starts the knobs where the cabinet's own microphone stands
// ("4x12 Off Axis": 15 cm from the dust cap at 30 degrees, so 10.4 cm from
// the grille), so nothing jumps; the grabbed knob then moves from there.
TEST(MicrophonePanel, goingToCustomStartsTheKnobsAtTheCabinetsOwnMicrophone)
{
    struct Case
    {
        const char* how;
        std::function<void(MicrophonePanel&)> act;
        float expectedMic;
    };
    const Case cases[] = {
        {"the placement box",
         [](MicrophonePanel& m) { m.getPlacementBox().setSelectedItemIndex(1, juce::sendNotificationSync); },
         0.0f},
        {"a knob grabbed",
         [](MicrophonePanel& m)
         {
             auto& knob = m.getKnob(1);
             const auto centre = knob.getLocalBounds().getCentre().toFloat();
             knob.mouseDown(mouseEvent(knob, centre, leftButton));
             knob.mouseUp(mouseEvent(knob, centre, leftButton));
         },
         0.0f},
        {"a microphone chosen",
         [](MicrophonePanel& m) { m.getMicBox().setSelectedItemIndex(2, juce::sendNotificationSync); }, 2.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.how);
        ProcessorWithEditor pe;
        setParameter(*pe.processor, "Cab", 3.0f);
        auto& panel = openPanel(pe);
        panel.refresh();
        EXPECT_EQ(panel.getPlacementBox().getText(), "As Built");
        c.act(panel);
        EXPECT_EQ(pe.value("Mic Placement"), 1.0f);
        EXPECT_EQ(pe.value("Mic Position"), 0.0f);
        EXPECT_NEAR(pe.value("Mic Distance"), 10.4f, 1e-4);
        EXPECT_NEAR(pe.value("Mic Angle"), 30.0f, 1e-4);
        EXPECT_EQ(pe.value("Mic"), c.expectedMic);
        EXPECT_EQ(panel.getPlacementBox().getText(), "Custom");
        EXPECT_EQ(panel.getKnob(1).getTextFromValue(panel.getKnob(1).getValue()), "10.4 cm");
    }
}

// The curve is the model's response where the microphone stands: the same
// "As Built" and at the cabinet's own place in "Custom"; the cone's edge is
// darker in the 3-6 kHz band and keeps the bass; with "User IR" there is no
// curve, the controls are off and the note says why.
TEST(MicrophonePanel, theCurveFollowsTheMicrophoneAndUserIrSaysTheControlsDoNotApply)
{
    ProcessorWithEditor pe;
    setParameter(*pe.processor, "Cab", 2.0f);
    auto& panel = openPanel(pe);
    const auto asBuilt = panel.curveDb();
    ASSERT_EQ(asBuilt.size(), panel.curveFrequencies().size());
    ASSERT_FALSE(asBuilt.empty());
    EXPECT_NEAR(panel.curveFrequencies().front(), 20.0, 1e-9);
    EXPECT_NEAR(panel.curveFrequencies().back(), 20000.0, 1e-6);
    EXPECT_EQ(panel.shownPlacement(), builtInCabinetPlacement(2));

    const double centrePresence = bandDb(panel, 3000.0, 6000.0);
    const double centreBass = bandDb(panel, 100.0, 500.0);
    setParameter(*pe.processor, "Mic Placement", 1.0f);
    setParameter(*pe.processor, "Mic Distance", 2.0f); // the cabinet's own: 6 cm from the cap at 3 degrees
    setParameter(*pe.processor, "Mic Angle", 3.0f);
    setParameter(*pe.processor, "Mic Position", 100.0f);
    panel.refresh();
    EXPECT_DOUBLE_EQ(panel.shownPlacement().position, 1.0);
    EXPECT_LT(bandDb(panel, 3000.0, 6000.0), centrePresence - 3.0);
    EXPECT_NEAR(bandDb(panel, 100.0, 500.0), centreBass, 1.5);
    EXPECT_TRUE(panel.getKnob(0).isEnabled());

    setParameter(*pe.processor, "Cab", 4.0f);
    panel.refresh();
    EXPECT_TRUE(panel.curveDb().empty());
    EXPECT_TRUE(panel.getNote().getText().contains("User IR"));
    EXPECT_TRUE(panel.getNote().getText().contains("do not apply"));
    for (int i = 0; i < MicrophonePanel::knobCount; ++i)
        EXPECT_FALSE(panel.getKnob(i).isEnabled());
    EXPECT_FALSE(panel.getPlacementBox().isEnabled());
}

// The microphone's panel and the tuner share the place over the amp: one
// opening closes the other; "Close" and the button close it.
TEST(MicrophonePanel, sharesThePlaceOverTheAmpWithTheTuner)
{
    ProcessorWithEditor pe;
    auto& panel = openPanel(pe);
    pe.editor->getTunerButton().triggerClick();
    ASSERT_TRUE(dispatchUntil([&] { return pe.editor->getTunerPanel().isVisible(); }));
    EXPECT_FALSE(panel.isVisible());
    pe.editor->getCabinetGatePanel().getMicButton().triggerClick();
    ASSERT_TRUE(dispatchUntil([&] { return panel.isVisible(); }));
    EXPECT_FALSE(pe.editor->getTunerPanel().isVisible());
    EXPECT_FALSE(pe.editor->getTunerButton().getToggleState());
    panel.onClose();
    EXPECT_FALSE(panel.isVisible());
}

// Dragging on the sketch moves the microphone: on the front view the point
// aimed at (half way to the cone's edge is 50 %), on the side view the
// capsule (20 cm from the dust cap at 30 degrees is 15.4 cm from the grille).
// It goes to "Custom" first, from the cabinet's own place.
TEST(MicrophonePanel, draggingOnTheSketchMovesTheMicrophone)
{
    ProcessorWithEditor pe;
    auto& panel = openPanel(pe);
    const auto front = panel.sketch();
    const juce::Point<float> half{front.centre.x + 0.5f * 0.8f * front.radius, front.centre.y};
    panel.mouseDown(mouseEvent(panel, half, leftButton));
    panel.mouseUp(mouseEvent(panel, half, leftButton));
    EXPECT_EQ(pe.value("Mic Placement"), 1.0f);
    EXPECT_NEAR(pe.value("Mic Position"), 50.0f, 0.051f);
    EXPECT_NEAR(pe.value("Mic Angle"), 8.0f, 1e-4); // the first cabinet's own, untouched by this drag

    const auto side = panel.sketch();
    const double angle = juce::MathConstants<double>::pi / 6.0;
    const juce::Point<float> capsule{side.baffleX + static_cast<float>(0.2 * std::cos(angle)) * side.perMetre,
                                     side.aimedY - static_cast<float>(0.2 * std::sin(angle)) * side.perMetre};
    const juce::Point<float> start{side.side.getCentreX(), side.side.getCentreY()};
    panel.mouseDown(mouseEvent(panel, start, leftButton));
    panel.mouseDrag(mouseEvent(panel, capsule, start, leftButton));
    panel.mouseUp(mouseEvent(panel, capsule, start, leftButton));
    EXPECT_NEAR(pe.value("Mic Angle"), 30.0f, 0.051f);
    EXPECT_NEAR(pe.value("Mic Distance"), 15.4f, 0.051f);
    EXPECT_NEAR(pe.value("Mic Position"), 50.0f, 0.051f);
    EXPECT_NEAR(micDistanceFromGrille(panel.shownPlacement()), 0.154, 5e-4);
}
