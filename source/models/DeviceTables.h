#pragma once

// The constant device tables, generated at build time from their laws
// (tools/tables/generate*.cpp). Argument and result units per table.

#include "PwlTable.h"

extern const PwlTable FollowerTable;      // follower output V vs input V, [-4, 10) V
extern const PwlTable DiodeTable;         // junction diode current A vs V, [-1, 2) V
extern const PwlTable PushPullTable6L6A;  // 6L6 side A tube current A, rising, [-50, 50)
extern const PwlTable PushPullTable6L6B;  // 6L6 side B tube current A, falling, [-50, 50)
extern const PwlTable PushPullTableEL34A; // EL34 side A tube current A, rising, [-100, 100)
extern const PwlTable PushPullTableEL34B; // EL34 side B tube current A, falling, [-100, 100)
extern const PwlTable KneeTable;          // chords of -(pi/2) tanh(x), [-15, 15)
extern const PwlTable SpeakerShuntTable;  // odd shunt current A vs V, [-16, 16)

// Preamp triode: 2000 (intercept, slope) pairs each, no header.
extern const float TriodeGridTable[4000];  // grid current A vs Vgk, [-4, 400) V
extern const float TriodePlateTable[4000]; // plate current A vs E = Vgk + Vpk/mu, [-9, 400) V
