#pragma once

#include "CabinetModel.h"
#include "ImpulseResponse.h"
#include "Microphones.h"

#include "worker/DesignCancel.h"

// Where the microphone stands in front of the miked cone, and which one it
// is. The model's sources lie in the plane of the dust cap; the grille cloth
// stands micGrilleDistance in front of it.
//   position  the point aimed at, from the centre of the dust cap (0) to the
//             cone's edge (1), towards the cabinet's outer edge. The centre
//             hears the break-up of the inner cone head on; towards the edge
//             it arrives obliquely over a longer path: the top darkens, the
//             bass stays.
//   distance  from that point to the capsule (m): the closer, the more bass
//             by the gradient's proximity term; further away the other
//             drivers, the back wave and the room catch up in level.
//   angle     the line from that point to the capsule off the cone's axis
//             (rad), positive towards the cabinet's outer edge, negative
//             towards its middle (the other drivers), the capsule facing
//             along the axis: the sound arrives off the capsule's axis and
//             the cone beams away from it, less top.
struct MicPlacement
{
    double position = 0.0;
    double distance = 0.05; // m
    double angle = 0.0;     // rad
    MicrophoneKind microphone = MicrophoneKind::dynamicCardioid;

    bool operator==(const MicPlacement& o) const
    {
        return position == o.position && distance == o.distance && angle == o.angle &&
               microphone == o.microphone;
    }
    bool operator!=(const MicPlacement& o) const { return !(*this == o); }
};

// From the dust cap's plane to the grille cloth (m): a 12-inch cone's cap
// sits about 2.5 cm behind the baffle, the cloth 1.5 cm in front of it.
constexpr double micGrilleDistance = 0.04;
// Farthest the capsule goes beyond the grille (m).
constexpr double micGrilleRange = 0.30;
// Largest angle off the cone's axis (rad), either way: 60 degrees.
constexpr double micMaximumAngle = 3.14159265358979323846 / 3.0;

// A placement whose capsule stands fromGrille (m, 0 touching the cloth) in
// front of the grille along its line to the point aimed at: distance =
// fromGrille + micGrilleDistance / cos(angle).
MicPlacement micPlacementFromGrille(double position, double fromGrille, double angle,
                                    MicrophoneKind microphone);
// The capsule's distance in front of the grille along that line (m).
double micDistanceFromGrille(const MicPlacement& placement);

// The microphone knobs: moves from a starting place, each a share of the
// way from there to the end of its travel, so no move is the starting place
// itself and every turn of a knob moves the capsule (no knob runs into an
// end and stops there).
//   position  0..1, from the point the start aims at to the cone's edge
//   distance  -1..1, towards the grille (-1 touching it) or away from it
//             (1: micGrilleRange beyond it)
//   angle     -1..1, turned towards the cabinet's middle (-1: 60 degrees
//             that way) or its outer edge (1: 60 degrees)
struct MicMoves
{
    double position = 0.0;
    double distance = 0.0;
    double angle = 0.0;
    MicrophoneKind microphone = MicrophoneKind::dynamicCardioid;
};

// The moves the knobs set, in % (position 0..100, distance and angle
// -100..100) and the microphone's index (MicrophoneKind); a knob out of range
// is brought into it, one that is not a number does not move, an unknown
// microphone is the dynamic cardioid.
MicMoves micMovesOfKnobs(double positionPercent, double distancePercent, double anglePercent, int microphone);

// Where the moves take the microphone from `start` (clamped first), with the
// moves' microphone.
MicPlacement movedMicPlacement(const MicPlacement& start, const MicMoves& moves);

// The moves that take the microphone from `start` to `to` (both clamped):
// movedMicPlacement(start, micMovesBetween(start, to)) is `to` to rounding.
MicMoves micMovesBetween(const MicPlacement& start, const MicPlacement& to);

// One start for every cabinet: a dynamic on the dust cap, half its travel
// (15 cm) from the grille, on the axis. From it the moves are a plain scale:
// the distance -100..100 % is 0..30 cm from the grille, the angle 60 degrees
// either way.
MicPlacement micScaleOrigin();

// The placement the model plays: position within 0..1, angle within
// -micMaximumAngle..micMaximumAngle, distance so that the capsule stands
// from the grille to micGrilleRange beyond it; a field that is not a number
// takes its lowest value (the angle: on the axis), an unknown microphone is
// the dynamic cardioid. A placement
// within range comes back unchanged.
MicPlacement clampedMicPlacement(const MicPlacement& placement);

// The cabinet with the microphone of the placement, clamped, at its place:
// the capsule of microphoneOfKind, offset = position x the cone's radius.
CabinetParameters withMicPlacement(const CabinetParameters& cabinet, const MicPlacement& placement);

// The cabinet's modelled response with the microphone placed (see
// modelledCabinetResponse): about 10 ms at 48 kHz on the worker. Throws
// std::out_of_range for a rate outside 8 kHz to 768 kHz.
ImpulseResponse placedCabinetResponse(const CabinetParameters& cabinet, const MicPlacement& placement,
                                      double sampleRate, const DesignCancel& cancel = {});
