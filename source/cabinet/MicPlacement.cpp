#include "MicPlacement.h"

#include "ModelledCabinetResponse.h"

#include <algorithm>
#include <cmath>

namespace
{
double clampedOrLowest(double v, double lowest, double highest)
{
    return std::isnan(v) ? lowest : std::clamp(v, lowest, highest);
}
} // namespace

MicPlacement micPlacementFromGrille(double position, double fromGrille, double angle,
                                    MicrophoneKind microphone)
{
    MicPlacement p;
    p.position = position;
    p.angle = angle;
    p.distance = fromGrille + micGrilleDistance / std::cos(angle);
    p.microphone = microphone;
    return p;
}

double micDistanceFromGrille(const MicPlacement& placement)
{
    return placement.distance - micGrilleDistance / std::cos(placement.angle);
}

MicPlacement micPlacementOfControls(double positionPercent, double fromGrilleCm, double angleDegrees,
                                    int microphone)
{
    constexpr double degree = 3.14159265358979323846 / 180.0;
    const double angle = clampedOrLowest(angleDegrees * degree, 0.0, micMaximumAngle);
    const auto kind = microphone >= 0 && microphone < microphoneKindCount
                          ? static_cast<MicrophoneKind>(microphone)
                          : MicrophoneKind::dynamicCardioid;
    return clampedMicPlacement(micPlacementFromGrille(
        positionPercent * 0.01, clampedOrLowest(fromGrilleCm * 0.01, 0.0, micGrilleRange), angle, kind));
}

MicPlacement clampedMicPlacement(const MicPlacement& placement)
{
    MicPlacement p;
    p.position = clampedOrLowest(placement.position, 0.0, 1.0);
    p.angle = clampedOrLowest(placement.angle, 0.0, micMaximumAngle);
    const double grille = micGrilleDistance / std::cos(p.angle);
    p.distance = clampedOrLowest(placement.distance, grille, grille + micGrilleRange);
    switch (placement.microphone)
    {
    case MicrophoneKind::dynamicCardioid:
    case MicrophoneKind::ribbonFigureEight:
    case MicrophoneKind::smallCondenser:
        p.microphone = placement.microphone;
        break;
    default:
        p.microphone = MicrophoneKind::dynamicCardioid;
        break;
    }
    return p;
}

CabinetParameters withMicPlacement(const CabinetParameters& cabinet, const MicPlacement& placement)
{
    const MicPlacement p = clampedMicPlacement(placement);
    CabinetParameters c = cabinet;
    c.microphone = microphoneOfKind(p.microphone);
    c.microphone.distance = p.distance;
    c.microphone.angle = p.angle;
    c.microphone.offset = p.position * c.speaker.coneRadius;
    return c;
}

ImpulseResponse placedCabinetResponse(const CabinetParameters& cabinet, const MicPlacement& placement,
                                      double sampleRate, const DesignCancel& cancel)
{
    return modelledCabinetResponse(withMicPlacement(cabinet, placement), sampleRate, cancel);
}
