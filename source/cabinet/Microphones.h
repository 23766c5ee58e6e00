#pragma once

#include "CabinetModel.h"

// The microphones put in front of a cabinet, each from its own law: the
// polar pattern (1 - B) + B cos(theta) with the first-order gradient's
// proximity term on its B part (CabinetModel::pattern), the diaphragm's size
// for its off-axis loss, and the capsule's response (bass roll-off, presence,
// top).
//   dynamic cardioid     B = 1/2; a heavy moving coil: bass rolled off below
//                        70 Hz, a presence peak at 4.5 kHz, the top falling
//                        above 12 kHz
//   ribbon figure-of-eight  B = 1: the pure gradient, twice the cardioid's
//                        proximity term and a back lobe as strong as the
//                        front (inverted), deaf at 90 degrees; the light
//                        ribbon's resonance at 25 Hz, its top falling softly
//                        from 8 kHz (the ribbon's mass and the gradient's
//                        front-to-back path): darker
//   small condenser      B = 1/2 on a 13 mm diaphragm: flat from 30 Hz, a
//                        gentle lift at 10 kHz and a top to 22 kHz
enum class MicrophoneKind
{
    dynamicCardioid,
    ribbonFigureEight,
    smallCondenser,
};

constexpr int microphoneKindCount = 3;

// "Dynamic", "Ribbon", "Condenser"; nullptr outside the three kinds.
const char* microphoneKindName(MicrophoneKind kind);

// The capsule of a kind, at the default place (MicrophoneParameters'
// distance, angle and offset).
MicrophoneParameters microphoneOfKind(MicrophoneKind kind);
