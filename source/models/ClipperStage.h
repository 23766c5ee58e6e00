#pragma once

#include "DeviceTables.h"
#include "FoldedTable.h"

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
//
// Only J00 (rail diodes) and the diode pair's 2x2 block on nodes 2, 3 move
// between iterations. Row 1 is constant, so x1 is eliminated with factors
// formed at update time and each iteration solves x0, x2, x3 in closed form.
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
    double kF = 1.0;           // forward diode branch voltage scale (always 1: solve() uses v directly)
    double kR = 1.0;           // reverse branch scale (0.5: two diodes in series)

    // Fixed parts of the Newton elimination (from Ared and gm).
    double j01 = 0.0, j02 = 0.0; // row 0 with the transconductance
    double f21 = 0.0;            // Ared21 / Ared11
    double invJ11 = 0.0;         // 1 / Ared11
    double k12 = 0.0;            // Ared12 / Ared11
    double b02 = 0.0;            // j02 - j01 k12: row 0's x2 coefficient once x1 is substituted
    double j22Fixed = 0.0;       // Ared22 - f21 Ared12
    double railIdleLow = 0.0;    // V, x0 above this keeps the lower clamp diode on its first segment
    double railIdleHigh = 0.0;   // V, x0 below this keeps the upper one there
    double railIdleSlope = 0.0;  // S, both clamp diodes' slope there
    double railIdleJ00 = 0.0;    // Ared00 + railIdleSlope
    double railIdleInvJ00 = 0.0; // 1 / railIdleJ00
    int iterations = 0;          // Newton iterations of the last sample (inspection only)
    FoldedTable diode{DiodeTable};

    // Rebuild the matrices for the given drive resistor (S), feedback capacitor
    // (F) and reverse diode scale at sampleRate (Hz; 0 gives the DC network).
    void configure(double driveConductance, double feedbackCapacitance, double reverseScale,
                   double sampleRate);

    // One sample's Newton solve, taken a step at a time so that a caller can
    // run the iterations of independent clippers side by side: the parts of
    // the reduced history that stay fixed over the sample, and the count.
    struct Solve
    {
        double c1 = 0.0;      // V, x1 once x2 = 0
        double r0Fixed = 0.0; // A, row 0 with column 1 eliminated
        double r2Fixed = 0.0; // A, row 2 with column 1 eliminated
        double hr3 = 0.0;     // A, row 3
        double h4 = 0.0;      // A, node 4's history (for the recovery of x4)
        int n = 0;            // iterations so far
        bool converged = false;
        int segments[4] = {}; // table segments of the last iteration: rails low, high, pair forward, reverse

        bool running() const { return !converged && n < maxIterations; }
    };

    // Newton iteration on nodes 0..3 against the reduced history hr, from the
    // current x as the first guess; leaves the solution in x[0..3].
    void solve(const double (&hr)[4])
    {
        Solve s = beginSolve(hr);
        while (s.running())
            iterate(s);
        iterations = s.n;
    }

    Solve beginSolve(const double (&hr)[4]) const
    {
        // Row 1 carries no device: x1 = c1 - k12 x2 throughout the sample, which
        // removes column 1 from rows 0 and 2 the same way in every iteration.
        Solve s;
        s.c1 = hr[1] * invJ11;
        s.r0Fixed = hr[0] - j01 * s.c1;
        s.r2Fixed = hr[2] - f21 * hr[1];
        s.hr3 = hr[3];
        return s;
    }

    // One Newton iteration from the current x; counts it and notes convergence.
    //
    // Every device is a table line in the node voltages, so an iteration whose
    // four segments are those of the previous one would solve the previous
    // linear system again: its step is rounding (the right-hand side holds the
    // lines' intercepts, the Jacobian their slopes), within the tolerance. Such
    // an iteration ends the solve without the elimination, keeping x.
    void iterate(Solve& s)
    {
        const double a00 = Ared[0][0], a23 = Ared[2][3], a30 = Ared[3][0], a32 = Ared[3][2], a33 = Ared[3][3];

        // Rail limiter at node 0: current into the node from the two clamp diodes.
        // Between the rails both sit on the table's first segment, where the
        // pivot j00 and its reciprocal are fixed (formed at update time).
        double ic, gc, j00, inv00;
        int lowSegment = 0, highSegment = 0;
        if (x[0] > railIdleLow && x[0] < railIdleHigh) // false for NaN
        {
            double gLo = 0.0, gHi = 0.0;
            ic = diode.evaluateFirst(vLo - x[0], gLo) - diode.evaluateFirst(x[0] - vHi, gHi);
            gc = railIdleSlope;
            j00 = railIdleJ00;
            inv00 = railIdleInvJ00;
        }
        else
        {
            double gLo = 0.0, gHi = 0.0;
            ic = diode.evaluate(vLo - x[0], gLo, lowSegment) - diode.evaluate(x[0] - vHi, gHi, highSegment);
            gc = gLo + gHi;
            j00 = a00 + gc;
            inv00 = 1.0 / j00;
        }
        const double r0 = s.r0Fixed + ic + gc * x[0];

        // Diode pair from node 2 to node 3.
        const double v = x[2] - x[3];
        double gF = 0.0, gR = 0.0;
        int forwardSegment, reverseSegment;
        // The forward branch is a single diode (kF = 1): its argument is v itself.
        const double id = diode.evaluate(v, gF, forwardSegment) - diode.evaluate(-kR * v, gR, reverseSegment);

        const int segments[4] = {lowSegment, highSegment, forwardSegment, reverseSegment};
        bool repeated = s.n > 0 && std::isfinite(x[0] + x[2] + x[3]);
        for (int i = 0; i < 4; ++i)
        {
            repeated &= segments[i] == s.segments[i];
            s.segments[i] = segments[i];
        }
        ++s.n;
        if (repeated)
        {
            s.converged = true;
            return;
        }

        const double gd = gF + kR * gR;
        const double iEq = gd * v - id;

        // Remaining pattern: row 0 {0, 2}, row 2 {2, 3}, row 3 {0, 2, 3}.
        // Row 3 times j00 minus a30 times row 0 leaves a 2x2 block in x2, x3,
        // solved by Cramer's rule: one division on the way to the next iterate.
        const double j22 = j22Fixed + gd;
        const double j23 = a23 - gd;
        const double r2 = s.r2Fixed + iEq;
        const double m32 = j00 * (a32 - gd) - a30 * b02;
        const double m33 = j00 * (a33 + gd);
        const double q3 = j00 * (s.hr3 - iEq) - a30 * r0;
        const double inv = 1.0 / (j22 * m33 - j23 * m32);
        const double x0Fixed = r0 * inv00; // x0 = x0Fixed - x0PerX2 x2, ready before x2
        const double x0PerX2 = b02 * inv00;

        double xn[4];
        xn[2] = (r2 * m33 - j23 * q3) * inv;
        xn[3] = (j22 * q3 - m32 * r2) * inv;
        xn[1] = s.c1 - k12 * xn[2];
        xn[0] = x0Fixed - x0PerX2 * xn[2];

        // All four within tolerance (a NaN step fails); evaluated without branches.
        bool converged = true;
        for (int i = 0; i < 4; ++i)
        {
            converged &= std::fabs(xn[i] - x[i]) <= tolerance;
            x[i] = xn[i];
        }
        s.converged = converged;
    }

    // The sample's history from the previous node voltages and the input vin
    // (V) from the input follower, reduced onto nodes 0..3.
    Solve beginSample(double vin)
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
        Solve s = beginSolve(hr);
        s.h4 = h[4];
        return s;
    }

    // After the iterations: node 4 from x2; returns the op-amp output x3 (V).
    double endSample(const Solve& s)
    {
        iterations = s.n;
        x[4] = (s.h4 - a42 * x[2]) * invA44;
        return x[3];
    }

    // One sample: vin (V) from the input follower; returns the op-amp output x3 (V).
    double processSample(double vin)
    {
        Solve s = beginSample(vin);
        while (s.running())
            iterate(s);
        return endSample(s);
    }
};
