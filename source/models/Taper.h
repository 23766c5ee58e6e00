#pragma once

#include "PwlTable.h"

#include <cstdint>

// Potentiometer tapers: 22-segment tables on 0 <= x < 1 that map a knob
// position to the fraction of the pot's resistance between wiper and bottom.
// Both start at 0.001 (the residual resistance of a real track at its end).
extern const PwlTable LevelTaper; // 0.0475 at mid rotation
extern const PwlTable AudioTaper; // 0.09375 at mid rotation (log taper)

// How a knob position is shaped before it reaches a circuit value.
enum TaperCode : int32_t
{
    taperLinear = 0,
    taperLevel = 1,
    taperAudio = 2
};

double applyTaper(int32_t code, double x);
float applyTaper(int32_t code, float x);
