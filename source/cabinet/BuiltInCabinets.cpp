#include "BuiltInCabinets.h"

#include "ModelledCabinetResponse.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace
{
// The position here is the cabinet index, so the order must match the cases in design(). The count
// comes from this table: a name added without a case would be listed, but design() would throw for
// it.
constexpr std::array<const char*, 4> names = {"1x12 Open Back", "2x12 Open Back", "4x12 Closed Back",
                                              "4x12 Off Axis"};

// A 12-inch paper-cone guitar driver: stiff suspension, light cone, break-up
// from about 1.5 kHz and a steep fall above 5 kHz. Qts is as a valve amp
// drives it (its output resistance raises the electrical Q).
LoudspeakerParameters paperCone(double fs, double qts)
{
    // The other two cones start from this one and override some fields, so a change here reaches
    // them wherever they don't.
    LoudspeakerParameters s;
    s.resonance = fs;
    s.totalQ = qts;
    s.complianceVolume = 50.0;
    s.coilResistance = 6.4;
    s.coilInductance = 0.7e-3;
    s.eddyResistance = 14.0;
    s.coneRadius = 0.12;
    s.breakupOnset = 1200.0;
    s.massRatio = 2.0;
    s.innerRadius = 0.06;
    s.breakup = {{{1900.0, 3.0, 3.0}, {3000.0, 5.0, 2.5}, {4100.0, -6.0, 4.0}, {4800.0, 3.0, 4.0}}};
    s.rollOff = 5000.0;
    s.rollOffOrder = 5;
    return s;
}

// The open combo's lighter cone: a higher resonance, less damped, its
// break-up a little higher and smoother.
LoudspeakerParameters lightCone()
{
    LoudspeakerParameters s = paperCone(95.0, 0.9);
    s.complianceVolume = 40.0;
    s.breakupOnset = 1400.0;
    s.breakup = {{{2200.0, 3.0, 2.5}, {3400.0, 4.0, 2.5}, {4500.0, -5.0, 4.0}, {5300.0, 3.0, 4.0}}};
    s.rollOff = 5200.0;
    return s;
}

// The 4x12's heavier-voiced cone: a pronounced upper-mid break-up.
LoudspeakerParameters upperMidCone()
{
    LoudspeakerParameters s = paperCone(65.0, 0.7);
    s.massRatio = 2.5;
    s.breakup = {{{2400.0, 4.0, 2.0}, {3300.0, 5.0, 2.5}, {4200.0, -6.0, 4.0}, {4900.0, 3.0, 4.0}}};
    return s;
}

MicrophoneParameters dynamicCardioid(double distance, double angle)
{
    MicrophoneParameters m = microphoneOfKind(MicrophoneKind::dynamicCardioid);
    m.distance = distance;
    m.angle = angle;
    return m;
}

CabinetParameters design(int index)
{
    constexpr double degree = 3.14159265358979323846 / 180.0;
    CabinetParameters c;
    switch (index)
    {
    case 0:
        c.speaker = lightCone();
        c.enclosure.openBack = true;
        c.enclosure.backPath = 0.28;
        c.enclosure.edgeOffset = 0.24;
        c.enclosure.wallDistance = 0.4;
        c.enclosure.wallReflection = 0.7;
        c.enclosure.wallCutoff = 1500.0;
        c.enclosure.panelModes = {{{220.0, 1.0, 4.0}, {}}};
        c.microphone = dynamicCardioid(0.08, 8.0 * degree);
        break;
    case 1:
        c.speaker = paperCone(75.0, 0.7);
        c.enclosure.openBack = true;
        c.enclosure.columns = 2;
        c.enclosure.spacing = 0.34;
        c.enclosure.backPath = 0.3;
        c.enclosure.edgeOffset = 0.22;
        c.enclosure.wallDistance = 0.5;
        c.enclosure.wallReflection = 0.7;
        c.enclosure.wallCutoff = 1500.0;
        c.enclosure.panelModes = {{{180.0, 1.0, 4.0}, {}}};
        c.microphone = dynamicCardioid(0.05, 0.0);
        break;
    case 2:
    case 3:
        c.speaker = upperMidCone();
        c.enclosure.openBack = false;
        c.enclosure.volumePerDriver = 28.0;
        c.enclosure.columns = 2;
        c.enclosure.rows = 2;
        c.enclosure.spacing = 0.34;
        c.enclosure.panelModes = {{{115.0, 1.5, 3.0}, {476.0, -1.0, 6.0}}};
        c.microphone =
            index == 2 ? dynamicCardioid(0.06, 3.0 * degree) : dynamicCardioid(0.15, 30.0 * degree);
        break;
    default:
        throw std::out_of_range("no built-in cabinet of that index");
    }
    // Each stands in a studio room, 2.5 m from the wall it faces, whose
    // treatment gives back 0.3 of the pressure and loses its top above 2 kHz:
    // behind the microphone, so only a back lobe hears it (the cabinets' own
    // dynamic does not), and faint enough that every response still ends
    // within 70 ms.
    c.room.wallDistance = 2.5;
    c.room.wallReflection = 0.3;
    c.room.cutoff = 2000.0;
    return c;
}
} // namespace

int builtInCabinetCount()
{
    return static_cast<int>(names.size());
}

const char* builtInCabinetName(int index)
{
    // Unlike the functions that go through design(), a bad index gives a null pointer here, not an
    // exception.
    if (index < 0 || index >= builtInCabinetCount())
        return nullptr;
    return names[static_cast<std::size_t>(index)];
}

CabinetParameters builtInCabinetParameters(int index)
{
    return design(index);
}

MicPlacement builtInCabinetPlacement(int index)
{
    const MicrophoneParameters m = design(index).microphone;
    MicPlacement p;
    p.position = 0.0;
    p.distance = m.distance;
    p.angle = m.angle;
    p.microphone = MicrophoneKind::dynamicCardioid;
    return p;
}

std::optional<MicPlacement> builtInMicPlacement(int index, bool fromOwnPlace, const MicMoves& moves)
{
    if (index < 0 || index >= builtInCabinetCount())
        return std::nullopt;
    const MicPlacement own = builtInCabinetPlacement(index);
    if (fromOwnPlace && moves.position == 0.0 && moves.distance == 0.0 && moves.angle == 0.0 &&
        moves.microphone == own.microphone)
        return std::nullopt;
    return movedMicPlacement(fromOwnPlace ? own : micScaleOrigin(), moves);
}

std::vector<double> builtInCabinetMagnitude(int index, double sampleRate, std::size_t gridSize)
{
    return modelledCabinetMagnitude(design(index), sampleRate, gridSize);
}

ImpulseResponse builtInCabinetResponse(int index, double sampleRate, const DesignCancel& cancel)
{
    if (!(sampleRate >= minimumResponseRate && sampleRate <= maximumResponseRate))
        throw std::out_of_range("built-in cabinets are made from 8 kHz to 768 kHz");
    return modelledCabinetResponse(design(index), sampleRate, cancel);
}

ImpulseResponse builtInCabinetResponse(int index, const MicPlacement& placement, double sampleRate,
                                       const DesignCancel& cancel)
{
    if (!(sampleRate >= minimumResponseRate && sampleRate <= maximumResponseRate))
        throw std::out_of_range("built-in cabinets are made from 8 kHz to 768 kHz");
    return placedCabinetResponse(design(index), placement, sampleRate, cancel);
}
