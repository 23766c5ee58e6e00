/*
 * Fills the constant matrices A and H of one triode section; the stage's Newton iterations then
 * add the slopes of the device lines to A, and beginSample applies H to the last voltages.
 */
#include "TriodeStage.h"

namespace
{
// Leak grid-cathode and cathode-plate, S.
constexpr double leak = 1e-9;
} // namespace

void buildTriode(const TriodeParams& p, double k, TriodeStage& stage)
{
    double* A = stage.A;
    double* H = stage.H;
    stage.predictWeight = firstIterateWeight(k, triodePredictionRate);
    const double cGrid = k * (p.Cgk + p.Cgp);
    const double cCathode = k * (p.Ck + p.Cgk + p.Cpk);
    const double cPlate = k * (p.Cp + p.Cgp + p.Cpk);

    A[0] = cGrid + leak;
    A[1] = A[3] = -k * p.Cgk - leak;
    A[2] = A[6] = -k * p.Cgp;
    A[4] = p.Gk + 2.0 * leak + cCathode;
    A[5] = A[7] = -k * p.Cpk - leak;
    A[8] = p.Gp + leak + cPlate;

    H[0] = -cGrid;
    H[1] = H[3] = k * p.Cgk;
    H[2] = H[6] = k * p.Cgp;
    H[4] = -cCathode;
    H[5] = H[7] = k * p.Cpk;
    H[8] = -cPlate;

    // Negative because rightHandSide subtracts h, so the plate equation receives +Gp * Vb.
    stage.supplyCurrent = -p.Gp * p.Vb;
}
