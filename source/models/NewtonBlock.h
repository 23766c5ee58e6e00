#pragma once

// The Newton system of one chain section: its N x N matrix M and right-hand
// side b over the section's own nodes (node 0 shared with the section before,
// node N-1 with the section after), and the eliminated form left by the
// forward sweep for the backward one.
//
// The forward sweep adds the equation passed on from the previous section to
// node 0, eliminates nodes 0..N-2 (no pivoting; every pivot holds a load or
// leak conductance, or a capacitor's k*C) and passes on the remaining
// equation of node N-1. The backward sweep takes node N-1's voltage and
// substitutes back to node 0.
//
// The two sizes in use are solved in closed form with one division each: the
// sweep runs once per Newton iteration through every section, so its serial
// chain of divisions sets the cost of an iteration.
template <int N> struct NewtonBlock;

// Two nodes: eliminate node 0 with its reciprocal pivot.
template <> struct NewtonBlock<2>
{
    double M[4]; // Newton matrix, siemens
    double b[2]; // right-hand side, amperes
    double y0 = 0.0;
    double inversePivot = 0.0;

    // carryDiag/carryRhs: in, the equation passed on to node 0; out, the
    // equation of node 1 that this section passes on.
    void eliminate(double& carryDiag, double& carryRhs)
    {
        inversePivot = 1.0 / (M[0] + carryDiag);
        y0 = b[0] + carryRhs;
        const double f = M[2] * inversePivot;
        carryDiag = M[3] - f * M[1];
        carryRhs = b[1] - f * y0;
    }

    // Writes v[0..1] from the voltage of node 1.
    void substitute(double vLast, double* v) const
    {
        v[1] = vLast;
        v[0] = (y0 - M[1] * vLast) * inversePivot;
    }
};

// Three nodes: nodes 0 and 1 together through the adjugate of their 2 x 2
// block, so that the only division is its determinant.
template <> struct NewtonBlock<3>
{
    double M[9];      // Newton matrix, siemens
    double b[3];      // right-hand side, amperes
    double p[2] = {}; // block inverse times column 2, dimensionless
    double q[2] = {}; // block inverse times the right-hand side, V

    void eliminate(double& carryDiag, double& carryRhs)
    {
        const double e00 = M[0] + carryDiag;
        const double y0 = b[0] + carryRhs;
        const double inverseDet = 1.0 / (e00 * M[4] - M[1] * M[3]);
        p[0] = (M[4] * M[2] - M[1] * M[5]) * inverseDet;
        p[1] = (e00 * M[5] - M[3] * M[2]) * inverseDet;
        q[0] = (M[4] * y0 - M[1] * b[1]) * inverseDet;
        q[1] = (e00 * b[1] - M[3] * y0) * inverseDet;
        carryDiag = M[8] - M[6] * p[0] - M[7] * p[1];
        carryRhs = b[2] - M[6] * q[0] - M[7] * q[1];
    }

    void substitute(double vLast, double* v) const
    {
        v[2] = vLast;
        v[0] = q[0] - p[0] * vLast;
        v[1] = q[1] - p[1] * vLast;
    }
};
