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

    stage.supplyCurrent = -p.Gp * p.Vb;
}

void TriodeStage::linearize()
{
    const double vg = v[0], vk = v[1], vp = v[2];

    // Grid current leaves the grid and returns through the plate row.
    const PwlCurve& grid = *model->gridCurve;
    const double x = vg - vk;
    const int sg = grid.segmentOf(x);
    const double w = grid.pairs[2 * sg + 1];
    const double ig = grid.pairs[2 * sg] + w * x;

    // Plate current leaves the plate and enters the cathode.
    const PwlCurve& plate = *model->plateCurve;
    const double E = (vp - vk) * model->invMu + x;
    const int sp = plate.segmentOf(E);
    const double t = plate.pairs[2 * sp + 1];
    const double ip = plate.pairs[2 * sp] + t * E;
    const double u = t * model->invMu;

    double* M = newton.M;
    M[0] = A[0] + w;
    M[1] = A[1] - w;
    M[2] = A[2];
    M[3] = A[3] - t;
    M[4] = A[4] + t + u;
    M[5] = A[5] - u;
    M[6] = A[6] + t - w;
    M[7] = A[7] + w - t - u;
    M[8] = A[8] + u;

    newton.b[0] = w * x - ig - h[0];
    newton.b[1] = -t * E + ip - h[1];
    newton.b[2] = t * E - w * x - ip + ig - h[2];
}
