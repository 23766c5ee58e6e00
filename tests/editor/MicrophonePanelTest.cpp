#include "EditorTestSupport.h"

#include "cabinet/BuiltInCabinets.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

// The knobs move the microphone from where the cabinet has it ("4x12 Off
// Axis": 15 cm from the dust cap at 30 degrees, 10.4 cm from the grille), and
// the note says where it stands; "Custom" moves it from one place for every
// cabinet (15 cm from the grille, on the axis) instead.
TEST(MicrophonePanel, theKnobsMoveTheMicrophoneFromTheCabinetsPlaceAndTheNoteSaysWhere)
{
    ProcessorWithEditor pe;
    setParameter(*pe.processor, "Cab", 3.0f);
    auto& panel = openPanel(pe);
    panel.refresh();
    EXPECT_EQ(panel.getPlacementBox().getText(), "As Built");
    EXPECT_EQ(panel.shownPlacement(), builtInCabinetPlacement(3));
    EXPECT_TRUE(panel.getNote().getText().contains("as built")) << panel.getNote().getText();
    EXPECT_TRUE(panel.getNote().getText().contains("10.4 cm from the grille"));
    EXPECT_TRUE(panel.getNote().getText().contains(juce::String::fromUTF8("30\xc2\xb0 towards the edge")));

    setParameter(*pe.processor, "Mic Distance", -50.0f);
    panel.refresh();
    EXPECT_NEAR(micDistanceFromGrille(panel.shownPlacement()), 0.052, 1e-4);
    EXPECT_TRUE(panel.getNote().getText().contains("5.2 cm")) << panel.getNote().getText();
    EXPECT_EQ(panel.getKnob(1).getTextFromValue(panel.getKnob(1).getValue()), "-50%");
    EXPECT_EQ(pe.value("Mic Placement"), 0.0f);

    panel.getPlacementBox().setSelectedItemIndex(1, juce::sendNotificationSync);
    EXPECT_EQ(pe.value("Mic Placement"), 1.0f);
    EXPECT_NEAR(micDistanceFromGrille(panel.shownPlacement()), 0.075, 1e-4);
    EXPECT_NEAR(panel.shownPlacement().angle, 0.0, 1e-9);
    EXPECT_TRUE(panel.getNote().getText().contains("every cabinet"));
    panel.getMicBox().setSelectedItemIndex(2, juce::sendNotificationSync);
    EXPECT_EQ(pe.value("Mic"), 2.0f);
    EXPECT_EQ(panel.shownPlacement().microphone, MicrophoneKind::smallCondenser);
}

// The curve is what plays: the model's response where the microphone
// stands, through the cabinet's cuts, at the loudness the design is
// normalised to (0 dB from 80 Hz to 5 kHz). The cone's edge is darker in the
// 3-6 kHz band and keeps the bass; a 200 Hz low cut takes 28 dB off 40 Hz
// against 1 kHz, a 3 kHz high cut 10 dB off 5 kHz (second-order Butterworth,
// the bilinear map's warping at the host's rate included); a cut that is not a number
// plays and shows as off. With "User IR" there is no curve, the controls are
// off and the note says why.
TEST(MicrophonePanel, theCurveShowsWhatPlaysWithTheMicrophoneAndTheCuts)
{
    ProcessorWithEditor pe;
    setParameter(*pe.processor, "Cab", 2.0f);
    setParameter(*pe.processor, "Cab Low Cut", 20.0f);
    setParameter(*pe.processor, "Cab High Cut", 20000.0f);
    auto& panel = openPanel(pe);
    panel.refresh();
    const auto asBuilt = panel.curveDb();
    ASSERT_EQ(asBuilt.size(), panel.curveFrequencies().size());
    ASSERT_FALSE(asBuilt.empty());
    EXPECT_NEAR(panel.curveFrequencies().front(), 20.0, 1e-9);
    EXPECT_NEAR(panel.curveFrequencies().back(), 20000.0, 1e-6);
    EXPECT_EQ(panel.shownPlacement(), builtInCabinetPlacement(2));
    double power = 0.0;
    int n = 0;
    for (size_t i = 0; i < asBuilt.size(); ++i)
        if (panel.curveFrequencies()[i] >= 80.0 && panel.curveFrequencies()[i] <= 5000.0)
        {
            power += std::pow(10.0, asBuilt[i] / 10.0);
            ++n;
        }
    EXPECT_NEAR(10.0 * std::log10(power / n), 0.0, 1e-9);

    const auto at = [&](double hz)
    {
        const auto& f = panel.curveFrequencies();
        const size_t i = static_cast<size_t>(
            std::min_element(f.begin(), f.end(),
                             [hz](double a, double b) { return std::abs(a - hz) < std::abs(b - hz); }) -
            f.begin());
        return std::pair{f[i], panel.curveDb()[i]};
    };
    const auto [f40, low40] = at(40.0);
    const auto [f1k, mid1k] = at(1000.0);
    const auto [f5k, top5k] = at(5000.0);
    setParameter(*pe.processor, "Cab Low Cut", 200.0f);
    setParameter(*pe.processor, "Cab High Cut", 3000.0f);
    panel.refresh();
    const auto butterworthDb = [](double warped) { return -10.0 * std::log10(1.0 + std::pow(warped, 4.0)); };
    const double pi = juce::MathConstants<double>::pi;
    const double rate = pe.processor->getSampleRate() > 0.0 ? pe.processor->getSampleRate() : 48000.0;
    const auto warp = [pi, rate](double f, double corner)
    { return std::tan(pi * f / rate) / std::tan(pi * corner / rate); };
    // The corners as the parameters hold them (the knobs' steps round them).
    const double low = pe.value("Cab Low Cut"), high = pe.value("Cab High Cut");
    const auto cutsDb = [&](double f)
    { return butterworthDb(1.0 / warp(f, low)) + butterworthDb(warp(f, high)); };
    const double lowCut = cutsDb(f40) - cutsDb(f1k);
    const double highCut = cutsDb(f5k) - cutsDb(f1k);
    EXPECT_NEAR((at(40.0).second - at(1000.0).second) - (low40 - mid1k), lowCut, 0.01);
    EXPECT_NEAR((at(5000.0).second - at(1000.0).second) - (top5k - mid1k), highCut, 0.01);
    EXPECT_LT(lowCut, -27.0);
    EXPECT_LT(highCut, -9.0);

    for (const char* cut : {"Cab Low Cut", "Cab High Cut"})
        parameter(*pe.processor, cut).setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
    panel.refresh();
    ASSERT_EQ(panel.curveDb().size(), asBuilt.size());
    for (size_t i = 0; i < asBuilt.size(); ++i)
        EXPECT_NEAR(panel.curveDb()[i], asBuilt[i], 1e-9);

    const double centrePresence = bandDb(panel, 3000.0, 6000.0);
    const double centreBass = bandDb(panel, 100.0, 500.0);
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

// Dragging on the sketch moves the microphone there, by the moves from the
// cabinet's own place ("1x12 Open Back": on the centre, 4.0 cm from the
// grille, 8 degrees towards the edge): on the front view the point aimed at
// (half way to the cone's edge is 50 %), on the side view the capsule (20 cm
// from the dust cap at 30 degrees is 15.4 cm from the grille: 43.9 % of the
// way from 4.0 cm to 30 cm, and 22 of the 52 degrees to 60: 42.3 %; at 20
// degrees towards the middle, 28 of the 68 degrees to -60: -41.2 %).
TEST(MicrophonePanel, draggingOnTheSketchMovesTheMicrophone)
{
    ProcessorWithEditor pe;
    auto& panel = openPanel(pe);
    const auto front = panel.sketch();
    const juce::Point<float> half{front.centre.x + 0.5f * 0.8f * front.radius, front.centre.y};
    panel.mouseDown(mouseEvent(panel, half, leftButton));
    panel.mouseUp(mouseEvent(panel, half, leftButton));
    EXPECT_EQ(pe.value("Mic Placement"), 0.0f);
    EXPECT_NEAR(pe.value("Mic Position"), 50.0f, 0.051f);
    EXPECT_EQ(pe.value("Mic Angle"), 0.0f); // untouched by this drag

    const double pi = juce::MathConstants<double>::pi;
    for (const double degrees : {30.0, -20.0})
    {
        SCOPED_TRACE(degrees);
        const auto side = panel.sketch();
        const double angle = degrees * pi / 180.0;
        const juce::Point<float> capsule{
            side.baffleX + static_cast<float>(0.2 * std::cos(angle)) * side.perMetre,
            side.aimedY - static_cast<float>(0.2 * std::sin(angle)) * side.perMetre};
        const juce::Point<float> start{side.side.getCentreX(), side.side.getCentreY()};
        panel.mouseDown(mouseEvent(panel, start, leftButton));
        panel.mouseDrag(mouseEvent(panel, capsule, start, leftButton));
        panel.mouseUp(mouseEvent(panel, capsule, start, leftButton));
        EXPECT_NEAR(pe.value("Mic Angle"), degrees > 0 ? 42.3f : -41.2f, 0.3f);
        const double own = micDistanceFromGrille(builtInCabinetPlacement(0));
        const double fromGrille = 0.2 - 0.04 / std::cos(angle);
        EXPECT_NEAR(pe.value("Mic Distance"), 100.0 * (fromGrille - own) / (0.3 - own), 0.3);
        EXPECT_NEAR(pe.value("Mic Position"), 50.0f, 0.051f);
        EXPECT_NEAR(micDistanceFromGrille(panel.shownPlacement()), 0.2 - 0.04 / std::cos(angle), 1e-3);
        EXPECT_NEAR(panel.shownPlacement().angle, angle, 2e-3);
    }
}
