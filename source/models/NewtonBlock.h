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
// The passed-on equation is carried unnormalised: (diag, rhs) / scale is
// what it adds to node 0's diagonal and right-hand side. A section scales its
// row 0 by `scale` instead of dividing the carry, and passes on its remaining
// equation multiplied by its own pivot (the determinant of the eliminated
// block). The sweep therefore has no division on its serial path; each
// section's one reciprocal pivot is needed only by the backward sweep and
// overlaps with the sections after it. The scale is a product of one pivot
// per section: over the longest chain (four triodes, seven sections) it stays
// above 1e-70 in the DC form and above 1e-55 running, far inside the double
// range.
struct CarriedEquation
{
    double diag;  // S times scale
    double rhs;   // A times scale
    double scale; // dimensionless
};

template <int N> struct NewtonBlock;

// Two nodes: eliminate node 0.
template <> struct NewtonBlock<2>
{
    double M[4];      // Newton matrix, siemens
    double b[2];      // right-hand side, amperes
    double y0 = 0.0;  // row 0 after the carry, scaled, A
    double m01 = 0.0; // M[1] scaled, S
    double inversePivot = 0.0;

    // carry: in, the equation passed on to node 0; out, the equation of
    // node 1 that this section passes on.
    void eliminate(CarriedEquation& carry)
    {
        const double pivot = carry.scale * M[0] + carry.diag;
        m01 = carry.scale * M[1];
        y0 = carry.scale * b[0] + carry.rhs;
        inversePivot = 1.0 / pivot;
        carry.diag = pivot * M[3] - M[2] * m01;
        carry.rhs = pivot * b[1] - M[2] * y0;
        carry.scale = pivot;
    }

    // Writes v[0..1] from the voltage of node 1.
    void substitute(double vLast, double* v) const
    {
        v[1] = vLast;
        v[0] = (y0 - m01 * vLast) * inversePivot;
    }
};

// Three nodes: nodes 0 and 1 together through the adjugate of their 2 x 2
// block; its determinant is the section's pivot. The matrix M (S) and
// right-hand side b (A) are the caller's, assembled where they are used.
template <> struct NewtonBlock<3>
{
    double p[2] = {}; // adjugate times column 2 (node 2's coupling), S^2
    double q[2] = {}; // adjugate times the right-hand side, S*A
    double inverseDet = 0.0;

    void eliminate(const double* M, const double* b, CarriedEquation& carry)
    {
        const double s = carry.scale;
        const double e00 = s * M[0] + carry.diag;
        const double e01 = s * M[1];
        const double e02 = s * M[2];
        const double y0 = s * b[0] + carry.rhs;
        const double det = e00 * M[4] - e01 * M[3];
        inverseDet = 1.0 / det;
        p[0] = M[4] * e02 - e01 * M[5];
        p[1] = e00 * M[5] - M[3] * e02;
        q[0] = M[4] * y0 - e01 * b[1];
        q[1] = e00 * b[1] - M[3] * y0;
        carry.diag = det * M[8] - M[6] * p[0] - M[7] * p[1];
        carry.rhs = det * b[2] - M[6] * q[0] - M[7] * q[1];
        carry.scale = det;
    }

    void substitute(double vLast, double* v) const
    {
        v[2] = vLast;
        v[0] = (q[0] - p[0] * vLast) * inverseDet;
        v[1] = (q[1] - p[1] * vLast) * inverseDet;
    }
};
