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

    stage.H[0] = -cGrid;
    stage.H[1] = stage.H[2] = k * p.Cgk;
    stage.H[3] = -cCathode;

    stage.Vb = p.Vb;
}

void FollowerStage::linearize()
{
    const double vg = v[0], vk = v[1];
    const double invMu = model->invMu;

    const PwlCurve& grid = *model->gridCurve;
    const double x = vg - vk;
    const int sg = grid.segmentOf(x);
    const double w = grid.pairs[2 * sg + 1];
    const double ig = grid.pairs[2 * sg] + w * x;

    const PwlCurve& plate = *model->plateCurve;
    const double E = (Vb - vk) * invMu + x;
    const int sp = plate.segmentOf(E);
    const double t = plate.pairs[2 * sp + 1];
    const double ip = plate.pairs[2 * sp] + t * E;

    // The supply is a constant, so the plate current's line has no plate
    // column: its Vb term stays on the right-hand side.
    const double tk = t * (1.0 + invMu);
    newton.M[0] = A[0] + w;
    newton.M[1] = A[1] - w;
    newton.M[2] = A[2] - t;
    newton.M[3] = A[3] + tk;

    newton.b[0] = w * x - ig - h[0];
    newton.b[1] = tk * vk - t * vg + ip - h[1];
}
