/*
 * Turns microphone placements into relative moves and back, and applies a placement to a cabinet
 * before its response is modelled. A placement's distance includes a grille term that grows with
 * tilt, while moves act on the distance beyond that term. Moves are shares of the travel left on
 * either side of a start, so both conversions clamp their placements first. The two grille helpers
 * do not clamp.
 */
#include "MicPlacement.h"

#include "ModelledCabinetResponse.h"

#include <algorithm>
#include <cmath>

namespace
{
double clampedOrLowest(double v, double lowest, double highest)
{
    // std::clamp would let a NaN through, since its comparisons are all false; infinities do land
    // on the limits.
    return std::isnan(v) ? lowest : std::clamp(v, lowest, highest);
}
} // namespace

MicPlacement micPlacementFromGrille(double position, double fromGrille, double angle,
                                    MicrophoneKind microphone)
{
    MicPlacement p;
    p.position = position;
    p.angle = angle;
    // The grille term follows 1 / cos(angle): a tilt of 60 degrees doubles it. The angle is in
    // radians and must stay short of a right angle.
    p.distance = fromGrille + micGrilleDistance / std::cos(angle);
    p.microphone = microphone;
    return p;
}

double micDistanceFromGrille(const MicPlacement& placement)
{
    return placement.distance - micGrilleDistance / std::cos(placement.angle);
}

MicMoves micMovesOfKnobs(double positionPercent, double distancePercent, double anglePercent, int microphone)
{
    // Position passes a lowest of 0, so -30 percent gives 0 there but -0.3 for distance or angle.
    // NaN means no move.
    const auto share = [](double percent, double lowest)
    { return std::isnan(percent) ? 0.0 : std::clamp(percent * 0.01, lowest, 1.0); };
    MicMoves m;
    m.position = share(positionPercent, 0.0);
    m.distance = share(distancePercent, -1.0);
    m.angle = share(anglePercent, -1.0);
    m.microphone = microphone >= 0 && microphone < microphoneKindCount
                       ? static_cast<MicrophoneKind>(microphone)
                       : MicrophoneKind::dynamicCardioid;
    return m;
}

namespace
{
// From `from` a share `move` (-1..1) of the way to `highest` (move > 0) or to
// `lowest` (move < 0).
double movedBy(double from, double move, double lowest, double highest)
{
    // Each side is scaled by its own travel, so a full move reaches the limit from any start: in
    // 0..1 from 0.2, 0.5 gives 0.6 and -0.5 gives 0.1.
    return move >= 0.0 ? from + move * (highest - from) : from + move * (from - lowest);
}

// The share that takes `from` to `to` (movedBy's inverse); 0 where `from`
// is at the end `to` lies beyond.
double moveBetween(double from, double to, double lowest, double highest)
{
    if (to >= from)
        return highest > from ? std::min(1.0, (to - from) / (highest - from)) : 0.0;
    return from > lowest ? std::max(-1.0, (to - from) / (from - lowest)) : 0.0;
}
} // namespace

MicPlacement movedMicPlacement(const MicPlacement& start, const MicMoves& moves)
{
    const MicPlacement s = clampedMicPlacement(start);
    const MicMoves m = micMovesOfKnobs(moves.position * 100.0, moves.distance * 100.0, moves.angle * 100.0,
                                       static_cast<int>(moves.microphone));
    // The gap is taken at the start's angle and rebuilt at the moved one, so tilting alone keeps
    // the distance beyond the grille.
    return clampedMicPlacement(
        micPlacementFromGrille(movedBy(s.position, m.position, 0.0, 1.0),
                               movedBy(micDistanceFromGrille(s), m.distance, 0.0, micGrilleRange),
                               movedBy(s.angle, m.angle, -micMaximumAngle, micMaximumAngle), m.microphone));
}

MicMoves micMovesBetween(const MicPlacement& start, const MicPlacement& to)
{
    const MicPlacement s = clampedMicPlacement(start);
    const MicPlacement t = clampedMicPlacement(to);
    MicMoves m;
    // Position has no negative moves: a target below the start gives 0, and replaying the moves
    // then stays at the start's position.
    m.position = std::max(0.0, moveBetween(s.position, t.position, 0.0, 1.0));
    m.distance = moveBetween(micDistanceFromGrille(s), micDistanceFromGrille(t), 0.0, micGrilleRange);
    m.angle = moveBetween(s.angle, t.angle, -micMaximumAngle, micMaximumAngle);
    m.microphone = t.microphone;
    return m;
}

MicPlacement micScaleOrigin()
{
    return micPlacementFromGrille(0.0, 0.5 * micGrilleRange, 0.0, MicrophoneKind::dynamicCardioid);
}

MicPlacement clampedMicPlacement(const MicPlacement& placement)
{
    MicPlacement p;
    p.position = clampedOrLowest(placement.position, 0.0, 1.0);
    // The lowest angle would be full tilt, so NaN becomes straight on instead.
    p.angle =
        std::isnan(placement.angle) ? 0.0 : std::clamp(placement.angle, -micMaximumAngle, micMaximumAngle);
    // The distance limits depend on the angle, which must therefore be clamped first.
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
    // Replaces the whole microphone, so it must precede the three fields set below.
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
