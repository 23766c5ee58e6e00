#include "MicrophonePanel.h"

#include "ControlGuide.h"
#include "Palette.h"

#include "cabinet/BuiltInCabinets.h"
#include "cabinet/ModelledCabinetResponse.h"
#include "cabinet/ResponseShaping.h"
#include "core/ParameterNames.h"

#include <cmath>

namespace
{
const juce::Colour panel{Palette::tunerPanel};
const juce::Colour edge{Palette::goldenrod};
const juce::Colour dim{Palette::scaleText};
const juce::Colour text{Palette::lightGrey};
const juce::Colour curveColour{Palette::gold};

// The curve's grid: the model's magnitude on a 4096-point grid at 48 kHz
// (11.7 Hz bins), read at 160 frequencies a tenth of an octave wide apart
// from 20 Hz to 20 kHz.
constexpr double curveRate = 48000.0;
constexpr std::size_t curveGrid = 4096;
constexpr int curvePoints = 160;
constexpr double lowestHz = 20.0, highestHz = 20000.0;
constexpr double topDb = 10.0, bottomDb = -40.0;
constexpr double degree = 3.14159265358979323846 / 180.0;

juce::String centimetres(double metres)
{
    return juce::String(metres * 100.0, 1) + " cm";
}

// Where a placement stands, in a guitarist's words: "35 % to the edge, 6.2 cm
// from the grille, 12° towards the edge".
juce::String described(const MicPlacement& p)
{
    const int percent = juce::roundToInt(p.position * 100.0);
    const int degrees = juce::roundToInt(p.angle / degree);
    return (percent == 0 ? juce::String("on the centre") : juce::String(percent) + " % to the edge") + ", " +
           centimetres(micDistanceFromGrille(p)) + " from the grille, " +
           (degrees == 0 ? juce::String("straight on")
                         : juce::String(std::abs(degrees)) + juce::String::fromUTF8("\xc2\xb0") +
                               (degrees > 0 ? " towards the edge" : " towards the middle"));
}
} // namespace

MicrophonePanel::MicrophonePanel(juce::AudioProcessorValueTreeState& t) : tree(t)
{
    const auto& names = ParameterNames::shared();
    setOpaque(true);
    title.setText("MICROPHONE", juce::dontSendNotification);
    title.setColour(juce::Label::textColourId, edge);
    title.setFont(juce::Font(16.0f, juce::Font::bold));
    addAndMakeVisible(title);

    // The boxes are set by the user only: the timer mirrors the parameters
    // into them without a notification, so onChange is a choice made here.
    placementBox.setName(names.micPlacementId);
    placementBox.setTitle("Microphone placement");
    placementBox.setTooltip(ControlGuide::tooltip(names.micPlacementId));
    placementBox.addItemList(names.micPlacementChoices, 1);
    placementBox.onChange = [this, &names]
    {
        if (const int chosen = placementBox.getSelectedItemIndex(); chosen >= 0)
            set(names.micPlacementId, static_cast<float>(chosen));
        refresh();
    };
    addAndMakeVisible(placementBox);

    micBox.setName(names.micId);
    micBox.setTitle("Microphone");
    micBox.setTooltip(ControlGuide::tooltip(names.micId));
    micBox.addItemList(names.micChoices, 1);
    micBox.onChange = [this, &names]
    {
        const int chosen = micBox.getSelectedItemIndex();
        if (chosen < 0)
            return;
        set(names.micId, static_cast<float>(chosen));
        refresh();
    };
    addAndMakeVisible(micBox);

    knobs[0] = makeKnob(*this, tree, names.micPositionId, "Position");
    knobs[1] = makeKnob(*this, tree, names.micDistanceId, "Distance");
    knobs[2] = makeKnob(*this, tree, names.micAngleId, "Angle");
    // Moves either way: their arcs grow from 0, the cabinet's own place.
    knobs[1].slider->getProperties().set("fromZero", true);
    knobs[2].slider->getProperties().set("fromZero", true);
    note.setJustificationType(juce::Justification::centredLeft);
    note.setColour(juce::Label::textColourId, dim);
    note.setMinimumHorizontalScale(0.7f);
    addAndMakeVisible(note);

    closeButton.setTitle("Close the microphone panel");
    closeButton.setTooltip("Closes the microphone panel (the Mic... button opens it again).");
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible(closeButton);

    refresh();
}

// It follows the parameters only while it is shown.
void MicrophonePanel::visibilityChanged()
{
    if (isVisible())
    {
        refresh();
        startTimerHz(15);
    }
    else
        stopTimer();
}

MicrophonePanel::~MicrophonePanel()
{
    stopTimer();
}

float MicrophonePanel::value(const juce::String& id) const
{
    return tree.getRawParameterValue(id)->load();
}

void MicrophonePanel::set(const juce::String& id, float plainValue)
{
    auto* p = tree.getParameter(id);
    const float normalised = p->convertTo0to1(plainValue);
    if (p->getValue() == normalised)
        return;
    p->beginChangeGesture();
    p->setValueNotifyingHost(normalised);
    p->endChangeGesture();
}

MicMoves MicrophonePanel::moves() const
{
    const auto& names = ParameterNames::shared();
    return micMovesOfKnobs(value(names.micPositionId), value(names.micDistanceId), value(names.micAngleId),
                           juce::roundToInt(value(names.micId)));
}

MicPlacement MicrophonePanel::start() const
{
    const auto& names = ParameterNames::shared();
    return value(names.micPlacementId) >= 0.5f ? micScaleOrigin() : builtInCabinetPlacement(shownCabinet);
}

void MicrophonePanel::refresh()
{
    const auto& names = ParameterNames::shared();
    const bool custom = value(names.micPlacementId) >= 0.5f;
    const int cab = juce::roundToInt(value(names.cabId));
    const bool builtIn = cab >= 0 && cab < builtInCabinetCount();
    placementBox.setSelectedItemIndex(custom ? 1 : 0, juce::dontSendNotification);
    micBox.setSelectedItemIndex(juce::roundToInt(value(names.micId)), juce::dontSendNotification);

    for (auto* c : std::initializer_list<juce::Component*>{&placementBox, &micBox, knobs[0].slider.get(),
                                                           knobs[1].slider.get(), knobs[2].slider.get()})
        c->setEnabled(builtIn);
    if (!builtIn)
    {
        note.setText("\"User IR\": the microphone is in your recording, so these controls do not apply.",
                     juce::dontSendNotification);
        if (shownCabinet != -1)
        {
            shownCabinet = -1;
            frequencies.clear();
            levels.clear();
            repaint();
        }
        return;
    }
    // The place the engine plays (builtInMicPlacement), and the cuts as the
    // processor's snapshot reads them.
    const auto moved = builtInMicPlacement(cab, !custom, moves());
    const MicPlacement placement = moved ? *moved : builtInCabinetPlacement(cab);
    const auto cut = [this](const juce::String& id, double off)
    {
        const float v = value(id);
        return std::isnan(v) ? off : static_cast<double>(v);
    };
    const CurveCuts cuts{cut(names.cabLowCutId, cabinetLowCutOffHz),
                         cut(names.cabHighCutId, cabinetHighCutOffHz),
                         tree.processor.getSampleRate() > 0.0 ? tree.processor.getSampleRate() : curveRate};

    const juce::String name(builtInCabinetName(cab));
    note.setText(!moved   ? name + " as built: " + described(placement) + ", its own Dynamic."
                 : custom ? "The same place on every cabinet: " + described(placement) + ", " +
                                microphoneKindName(placement.microphone) + "."
                          : name + ", moved from its own place: " + described(placement) + ", " +
                                microphoneKindName(placement.microphone) + ".",
                 juce::dontSendNotification);
    if (cab != shownCabinet || placement != shown || cuts != shownCuts)
    {
        computeCurve(cab, placement, cuts);
        repaint();
    }
}

void MicrophonePanel::computeCurve(int cabinet, const MicPlacement& placement, const CurveCuts& cuts)
{
    shownCabinet = cabinet;
    shown = placement;
    shownCuts = cuts;
    const auto magnitude = modelledCabinetMagnitude(
        withMicPlacement(builtInCabinetParameters(cabinet), placement), curveRate, curveGrid);
    const double binHz = curveRate / static_cast<double>(curveGrid);
    // Up to the host's Nyquist frequency: nothing above it plays.
    const double top = std::min(highestHz, 0.5 * cuts.rate);
    frequencies.clear();
    levels.clear();
    for (int i = 0; i < curvePoints; ++i)
    {
        const double f = lowestHz * std::pow(highestHz / lowestHz, i / (curvePoints - 1.0));
        if (f > top)
            break;
        // Linear between the two bins around f, through the cuts as they
        // are designed at the host's rate.
        const double position = f / binHz;
        const auto k = static_cast<std::size_t>(position);
        const double t = position - static_cast<double>(k);
        const double m = (1.0 - t) * magnitude[k] + t * magnitude[std::min(k + 1, magnitude.size() - 1)];
        frequencies.push_back(f);
        levels.push_back(
            20.0 * std::log10(std::max(m * cabinetCutsMagnitude(f, cuts.lowCutHz, cuts.highCutHz, cuts.rate),
                                       1e-6)));
    }
    // The design is normalised in loudness after the cuts (the power mean
    // over log frequency from 80 Hz to 5 kHz is 0 dB): so is the curve, so a
    // cut shows as the tone it leaves at the level it plays.
    double power = 0.0;
    int counted = 0;
    for (size_t i = 0; i < levels.size(); ++i)
        if (frequencies[i] >= loudnessLowHz && frequencies[i] <= loudnessHighHz)
        {
            power += std::pow(10.0, levels[i] / 10.0);
            ++counted;
        }
    if (counted > 0 && power > 0.0)
    {
        const double offset = 10.0 * std::log10(power / counted);
        for (auto& l : levels)
            l -= offset;
    }
}

void MicrophonePanel::paint(juce::Graphics& g)
{
    g.fillAll(panel);
    g.setColour(edge);
    g.drawRect(getLocalBounds(), 1);
    paintSketch(g);
    paintCurve(g, curveArea.toFloat());
}

MicrophonePanel::Sketch MicrophonePanel::sketch() const
{
    Sketch k;
    auto area = sketchArea.toFloat();
    auto front = area.removeFromLeft(area.getWidth() * 0.5f).reduced(6.0f);
    k.front = front;
    k.label = front.removeFromBottom(14.0f);
    k.radius = std::min(front.getWidth(), front.getHeight()) * 0.45f;
    k.centre = front.getCentre();
    // Side view: the baffle at the left, the cone's axis horizontal, the
    // cabinet's edge up and its middle down. One scale for both directions,
    // so the angle is drawn as it is: the farthest places (34 cm at 60
    // degrees either way, from the cone's edge or its centre) stay inside.
    k.side = area.reduced(6.0f);
    auto side = k.side;
    k.sideLabel = side.removeFromBottom(14.0f);
    k.baffleX = side.getX() + 6.0f;
    const float reach = static_cast<float>(micGrilleRange + micGrilleDistance);
    const float up = reach * 0.87f + 0.12f, down = reach * 0.87f;
    k.perMetre = std::min((side.getWidth() - 24.0f) / reach, (side.getHeight() - 12.0f) / (up + down));
    k.axisY = side.getY() + 6.0f + up * k.perMetre;
    k.aimedY = k.axisY - static_cast<float>(shown.position) * 0.12f * k.perMetre; // the cone's radius
    return k;
}

// The speaker from the front (the cone, its dust cap, the point aimed at on
// the line from the centre to the edge) and from the side (the baffle and
// grille, the capsule at its distance and angle, pointing along the axis).
void MicrophonePanel::paintSketch(juce::Graphics& g) const
{
    if (shownCabinet < 0)
        return;
    const Sketch k = sketch();
    const float radius = k.radius;
    g.setColour(dim);
    g.drawEllipse(juce::Rectangle<float>(2 * radius, 2 * radius).withCentre(k.centre), 1.5f);
    g.drawEllipse(juce::Rectangle<float>(2 * radius * 0.8f, 2 * radius * 0.8f).withCentre(k.centre), 1.0f);
    g.fillEllipse(juce::Rectangle<float>(2 * radius * 0.25f, 2 * radius * 0.25f).withCentre(k.centre));
    const float aimedX = k.centre.x + static_cast<float>(shown.position) * radius * 0.8f;
    g.setColour(curveColour);
    g.fillEllipse(juce::Rectangle<float>(10.0f, 10.0f).withCentre({aimedX, k.centre.y}));
    g.setColour(text);
    g.setFont(12.0f);
    g.drawText("front", k.label, juce::Justification::centred);
    g.drawText("side", k.sideLabel, juce::Justification::centred);

    const float coneHalf = std::min(0.15f * k.perMetre, k.side.getHeight() * 0.2f); // the baffle's opening
    const float grilleX = k.baffleX + static_cast<float>(micGrilleDistance) * k.perMetre;
    g.setColour(dim);
    g.drawLine(k.baffleX, k.axisY - coneHalf, k.baffleX, k.axisY + coneHalf, 2.0f);
    g.drawLine(grilleX, k.axisY - coneHalf, grilleX, k.axisY + coneHalf, 1.0f);
    const float micX = k.baffleX + static_cast<float>(shown.distance * std::cos(shown.angle)) * k.perMetre;
    const float micY = k.aimedY - static_cast<float>(shown.distance * std::sin(shown.angle)) * k.perMetre;
    g.setColour(curveColour.withAlpha(0.5f));
    g.drawLine(k.baffleX, k.aimedY, micX, micY, 1.0f);
    g.setColour(curveColour);
    g.fillRoundedRectangle(juce::Rectangle<float>(18.0f, 8.0f).withCentre({micX + 5.0f, micY}), 3.0f);
}

// Dragging on the front view moves the point aimed at; on the side view the
// capsule (its distance and angle). One gesture per drag for the host.
void MicrophonePanel::mouseDown(const juce::MouseEvent& e)
{
    const auto& names = ParameterNames::shared();
    const Sketch k = sketch();
    dragging = shownCabinet < 0               ? Drag::none
               : k.front.contains(e.position) ? Drag::front
               : k.side.contains(e.position)  ? Drag::side
                                              : Drag::none;
    if (dragging == Drag::none)
        return;
    for (const auto& id : dragging == Drag::front ? juce::StringArray{names.micPositionId}
                                                  : juce::StringArray{names.micDistanceId, names.micAngleId})
        tree.getParameter(id)->beginChangeGesture();
    mouseDrag(e);
}

void MicrophonePanel::mouseDrag(const juce::MouseEvent& e)
{
    const auto& names = ParameterNames::shared();
    const Sketch k = sketch();
    const auto move = [this](const juce::String& id, double plainValue)
    {
        auto* p = tree.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(static_cast<float>(plainValue)));
    };
    // The place under the pointer, as the moves from the start that reach it.
    MicPlacement target = shown;
    if (dragging == Drag::front)
        target.position = std::clamp((e.position.x - k.centre.x) / (k.radius * 0.8f), 0.0f, 1.0f);
    else if (dragging == Drag::side)
    {
        const double x = std::max(1e-3, static_cast<double>(e.position.x - k.baffleX) / k.perMetre);
        const double y = static_cast<double>(k.aimedY - e.position.y) / k.perMetre;
        target.angle = std::clamp(std::atan2(y, x), -micMaximumAngle, micMaximumAngle);
        target.distance = std::hypot(x, y);
    }
    const MicMoves reached = micMovesBetween(start(), target);
    if (dragging == Drag::front)
        move(names.micPositionId, reached.position * 100.0);
    else if (dragging == Drag::side)
    {
        move(names.micAngleId, reached.angle * 100.0);
        move(names.micDistanceId, reached.distance * 100.0);
    }
    refresh();
}

void MicrophonePanel::mouseUp(const juce::MouseEvent&)
{
    const auto& names = ParameterNames::shared();
    if (dragging == Drag::none)
        return;
    for (const auto& id : dragging == Drag::front ? juce::StringArray{names.micPositionId}
                                                  : juce::StringArray{names.micDistanceId, names.micAngleId})
        tree.getParameter(id)->endChangeGesture();
    dragging = Drag::none;
}

void MicrophonePanel::paintCurve(juce::Graphics& g, juce::Rectangle<float> area) const
{
    const auto plot = area.reduced(30.0f, 10.0f).withTrimmedBottom(10.0f);
    const auto xOf = [&](double f)
    {
        return plot.getX() +
               plot.getWidth() * static_cast<float>(std::log(f / lowestHz) / std::log(highestHz / lowestHz));
    };
    const auto yOf = [&](double db)
    {
        const double c = std::clamp(db, bottomDb, topDb);
        return plot.getY() + plot.getHeight() * static_cast<float>((topDb - c) / (topDb - bottomDb));
    };
    g.setFont(11.0f);
    for (const double f : {100.0, 1000.0, 10000.0})
    {
        g.setColour(dim.withAlpha(0.4f));
        g.drawVerticalLine(juce::roundToInt(xOf(f)), plot.getY(), plot.getBottom());
        g.setColour(dim);
        g.drawText(f < 1000.0    ? "100 Hz"
                   : f < 10000.0 ? "1 kHz"
                                 : "10 kHz",
                   juce::Rectangle<float>(50.0f, 12.0f).withCentre({xOf(f), plot.getBottom() + 9.0f}),
                   juce::Justification::centred);
    }
    for (const double db : {0.0, -20.0, -40.0})
    {
        g.setColour(dim.withAlpha(0.4f));
        g.drawHorizontalLine(juce::roundToInt(yOf(db)), plot.getX(), plot.getRight());
        g.setColour(dim);
        g.drawText(juce::String(juce::roundToInt(db)) + " dB",
                   juce::Rectangle<float>(area.getX(), yOf(db) - 6.0f, 30.0f, 12.0f),
                   juce::Justification::centredLeft);
    }
    if (levels.empty())
        return;
    juce::Path curve;
    for (size_t i = 0; i < levels.size(); ++i)
    {
        const juce::Point<float> p{xOf(frequencies[i]), yOf(levels[i])};
        if (i == 0)
            curve.startNewSubPath(p);
        else
            curve.lineTo(p);
    }
    g.setColour(curveColour);
    g.strokePath(curve, juce::PathStrokeType(2.0f));
}

// 800 x 300: the title row; the sketch and the curve; the boxes, the knobs
// and the note.
void MicrophonePanel::resized()
{
    auto area = getLocalBounds().reduced(8);
    auto top = area.removeFromTop(28);
    closeButton.setBounds(top.removeFromRight(80));
    title.setBounds(top);

    auto controls = area.removeFromBottom(100);
    auto boxes = controls.removeFromLeft(170).reduced(4, 10);
    placementBox.setBounds(boxes.removeFromTop(28));
    boxes.removeFromTop(16);
    micBox.setBounds(boxes.removeFromTop(28));
    for (auto& k : knobs)
    {
        auto cell = controls.removeFromLeft(100);
        k.label->setBounds(cell.removeFromTop(20));
        k.slider->setBounds(cell.reduced(7));
    }
    note.setBounds(controls.reduced(8, 0));

    sketchArea = area.removeFromLeft(260);
    curveArea = area;
}
