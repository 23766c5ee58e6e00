#pragma once

#include "DeviceTables.h"

#include <cmath>

// Op-amp clipper of the drive pedal: non-inverting stage whose feedback path
// (node 2 to node 3) holds the drive resistor, an optional feedback capacitor
// and a diode pair; the ground leg runs from node 2 through 47 nF (to node 4)
// and 4.7 kOhm to the reference.
//
// Nodes: 0 op-amp internal (pole) node, 1 non-inverting input, 2 inverting
// input, 3 op-amp output, 4 middle of the ground leg. The input (the input
// follower's output) is an ideal source behind the 2 uF input capacitor into
// node 1. The op-amp is a single-pole macro-model: gm*(x1 - x2) into node 0,
// which carries Cint and Gint (10 Hz pole), rail-limited by two table diodes
// at Vhi/Vlo; node 3 follows x0 behind 50 Ohm.
//
// Backward Euler at fs; node 4 (linear) is eliminated at update time, so each
// sample runs Newton on the 4x4 system of nodes 0..3 (fixed nonzero pattern,
// no pivoting), at most 10 iterations to 1e-4 V. Output x3 in volts; no latency.
struct ClipperStage
{
    static constexpr int maxIterations = 10;
    static constexpr double tolerance = 1e-4; // V

    double x[5] = {};          // V, node voltages
    double vinPrev = 0.0;      // V, previous input sample
    double Ared[4][4] = {};    // system matrix with node 4 eliminated
    double a4[4] = {};         // A[i][4]
    double a42 = 0.0;          // A[4][2]
    double invA44 = 0.0;       // 1 / A[4][4]
    double history[5][5] = {}; // fs * C
    double fsCin = 0.0;        // S, fs * input capacitor
    double gm = 0.0;           // S, op-amp transconductance
    double vHi = 2.0;          // V, upper rail of node 0
    double vLo = -1.9;         // V, lower rail of node 0
    double kF = 1.0;           // forward diode branch voltage scale
    double kR = 1.0;           // reverse branch scale (0.5: two diodes in series)
    int iterations = 0;        // Newton iterations of the last sample (inspection only)

    // Rebuild the matrices for the given drive resistor (S), feedback capacitor
    // (F) and reverse diode scale at sampleRate (Hz; 0 gives the DC network).
    void configure(double driveConductance, double feedbackCapacitance, double reverseScale,
                   double sampleRate);

    // Newton iteration on nodes 0..3 against the reduced history hr, from the
    // current x as the first guess; leaves the solution in x[0..3].
    void solve(const double (&hr)[4])
    {
        int n = 0;
        bool converged = false;
        while (!converged && n < maxIterations)
        {
            double J[4][4];
            double r[4];
            for (int i = 0; i < 4; ++i)
            {
                for (int j = 0; j < 4; ++j)
                    J[i][j] = Ared[i][j];
                r[i] = hr[i];
            }
            J[0][1] -= gm;
            J[0][2] += gm;

            // Rail limiter at node 0: current into the node from the two clamp diodes.
            double gLo = 0.0, gHi = 0.0;
            const double ic = DiodeTable.evaluate(vLo - x[0], gLo) - DiodeTable.evaluate(x[0] - vHi, gHi);
            const double gc = gLo + gHi;
            J[0][0] += gc;
            r[0] += ic + gc * x[0];

            // Diode pair from node 2 to node 3.
            const double v = x[2] - x[3];
            double gF = 0.0, gR = 0.0;
            const double id = DiodeTable.evaluate(kF * v, gF) - DiodeTable.evaluate(-kR * v, gR);
            const double gd = kF * gF + kR * gR;
            J[2][2] += gd;
            J[3][3] += gd;
            J[2][3] -= gd;
            J[3][2] -= gd;
            const double iEq = gd * v - id;
            r[2] += iEq;
            r[3] -= iEq;

            // Gaussian elimination in natural order, no pivoting, on the fixed
            // pattern: row 0 {0,1,2}, row 1 {1,2}, row 2 {1,2,3}, row 3 {0,2,3}.
            // Eliminating column 0 fills J[3][1]; nothing else fills in.
            const double f30 = J[3][0] / J[0][0];
            J[3][1] = -f30 * J[0][1];
            J[3][2] -= f30 * J[0][2];
            r[3] -= f30 * r[0];
            const double f21 = J[2][1] / J[1][1];
            const double f31 = J[3][1] / J[1][1];
            J[2][2] -= f21 * J[1][2];
            r[2] -= f21 * r[1];
            J[3][2] -= f31 * J[1][2];
            r[3] -= f31 * r[1];
            const double f32 = J[3][2] / J[2][2];
            J[3][3] -= f32 * J[2][3];
            r[3] -= f32 * r[2];

            double xn[4];
            xn[3] = r[3] / J[3][3];
            xn[2] = (r[2] - J[2][3] * xn[3]) / J[2][2];
            xn[1] = (r[1] - J[1][2] * xn[2]) / J[1][1];
            xn[0] = (r[0] - J[0][1] * xn[1] - J[0][2] * xn[2]) / J[0][0];

            converged = true;
            for (int i = 0; i < 4; ++i)
            {
                if (!(std::fabs(xn[i] - x[i]) <= tolerance))
                    converged = false;
                x[i] = xn[i];
            }
            ++n;
        }
        iterations = n;
    }

    // One sample: vin (V) from the input follower; returns the op-amp output x3 (V).
    double processSample(double vin)
    {
        // fs*C x[n-1]; C couples node 0 and node 1 to the reference only and
        // nodes 2, 3, 4 among themselves.
        double h[5];
        h[0] = history[0][0] * x[0];
        h[1] = history[1][1] * x[1];
        h[2] = history[2][2] * x[2] + history[2][3] * x[3] + history[2][4] * x[4];
        h[3] = history[3][2] * x[2] + history[3][3] * x[3];
        h[4] = history[4][2] * x[2] + history[4][4] * x[4];
        h[1] += fsCin * (vin - vinPrev);
        vinPrev = vin;

        const double h4 = h[4] * invA44;
        const double hr[4] = {h[0] - a4[0] * h4, h[1] - a4[1] * h4, h[2] - a4[2] * h4, h[3] - a4[3] * h4};
        solve(hr);
        x[4] = (h[4] - a42 * x[2]) * invA44;
        return x[3];
    }
};
