#pragma once

#include "models/ClipperStage.h"
#include "models/DeviceTables.h"

#include <cmath>

// Straightforward twin of the clipper's Newton step: the dense 4x4 Jacobian
// (Ared, gm, rail and diode-pair linearisations) solved by Gaussian elimination
// in natural order, same convergence rule and iteration limit.
struct TwinSolve
{
    int iterations;
    bool converged;
};

inline TwinSolve referenceClipperSolve(ClipperStage& c, const double (&hr)[4],
                                       int limit = ClipperStage::maxIterations)
{
    int n = 0;
    bool converged = false;
    while (!converged && n < limit)
    {
        double J[4][4], r[4];
        for (int i = 0; i < 4; ++i)
        {
            for (int j = 0; j < 4; ++j)
                J[i][j] = c.Ared[i][j];
            r[i] = hr[i];
        }
        J[0][1] -= c.gm;
        J[0][2] += c.gm;
        double gLo, gHi;
        const double ic = DiodeTable.evaluate(c.vLo - c.x[0], gLo) - DiodeTable.evaluate(c.x[0] - c.vHi, gHi);
        J[0][0] += gLo + gHi;
        r[0] += ic + (gLo + gHi) * c.x[0];
        const double v = c.x[2] - c.x[3];
        double gF, gR;
        const double id = DiodeTable.evaluate(c.kF * v, gF) - DiodeTable.evaluate(-c.kR * v, gR);
        const double gd = c.kF * gF + c.kR * gR;
        J[2][2] += gd;
        J[3][3] += gd;
        J[2][3] -= gd;
        J[3][2] -= gd;
        r[2] += gd * v - id;
        r[3] -= gd * v - id;
        for (int k = 0; k < 3; ++k)
            for (int i = k + 1; i < 4; ++i)
            {
                const double f = J[i][k] / J[k][k];
                for (int j = k; j < 4; ++j)
                    J[i][j] -= f * J[k][j];
                r[i] -= f * r[k];
            }
        double xn[4];
        for (int i = 3; i >= 0; --i)
        {
            double sum = r[i];
            for (int j = i + 1; j < 4; ++j)
                sum -= J[i][j] * xn[j];
            xn[i] = sum / J[i][i];
        }
        converged = true;
        for (int i = 0; i < 4; ++i)
        {
            converged = converged && std::fabs(xn[i] - c.x[i]) <= ClipperStage::tolerance;
            c.x[i] = xn[i];
        }
        ++n;
    }
    return {n, converged};
}

// The clipper's reduced history of its next sample (what beginSample forms),
// for input vin (V) from the input follower, without moving the stage.
inline void clipperHistory(const ClipperStage& c, double vin, double (&hr)[4])
{
    double h[5];
    h[0] = c.history[0][0] * c.x[0];
    h[1] = c.history[1][1] * c.x[1] + c.fsCin * (vin - c.vinPrev);
    h[2] = c.history[2][2] * c.x[2] + c.history[2][3] * c.x[3] + c.history[2][4] * c.x[4];
    h[3] = c.history[3][2] * c.x[2] + c.history[3][3] * c.x[3];
    h[4] = c.history[4][2] * c.x[2] + c.history[4][4] * c.x[4];
    const double h4 = h[4] * c.invA44;
    for (int i = 0; i < 4; ++i)
        hr[i] = h[i] - c.a4[i] * h4;
}
