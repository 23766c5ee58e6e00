/*
 * Fills the constant matrices A and H, to which linearize() and beginSample() later apply the
 * tube's slopes and the last voltages.
 */
#include "FollowerStage.h"

namespace
{
// Leak grid-cathode, S.
constexpr double leak = 1e-9;
} // namespace

void buildFollower(const FollowerParams& p, double k, FollowerStage& stage)
{
    const double cGrid = k * (p.Cg + p.Cgk);
    const double cCathode = k * (p.Ck + p.Cgk + p.Cpk);

    stage.A[0] = cGrid + leak;
    stage.A[1] = stage.A[2] = -k * p.Cgk - leak;
    stage.A[3] = p.Gk + leak + cCathode;

    // The capacitive part of A negated, without Gk or leak; at k = 0 no history remains.
    stage.H[0] = -cGrid;
    stage.H[1] = stage.H[2] = k * p.Cgk;
    stage.H[3] = -cCathode;

    stage.Vb = p.Vb;
    stage.predictWeight = firstIterateWeight(k, triodePredictionRate);
}
