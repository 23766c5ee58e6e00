#pragma once

#include "PwlCurve.h"

// The triode characteristic shared by every preamp triode (double precision,
// built once by the processor from the two constant triode tables).
struct TriodeModel
{
    TriodeModel();
    TriodeModel(const TriodeModel&) = delete;
    TriodeModel& operator=(const TriodeModel&) = delete;

    const PwlCurve* gridCurve;  // grid current A vs Vgk
    const PwlCurve* plateCurve; // plate current A vs E = Vgk + invMu*Vpk
    double invMu;               // 1/86.9 rounded to float, widened

private:
    double gridPairs[4000];
    double platePairs[4000];
    PwlCurve grid;
    PwlCurve plate;
};
