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
// substitutes back to node 0. A chain's sweep may also run from its output
// end (eliminateReverse): the same elimination with the node order reversed,
// taking the carry at node N-1 and passing on node 0's equation.
//
// The passed-on equation is carried unnormalised: (diag, rhs) / scale is
// what it adds to node 0's diagonal and right-hand side. A section scales its
// row 0 by `scale` instead of dividing the carry, and passes on its remaining
// equation multiplied by its own pivot (the determinant of the eliminated
// block). The sweep therefore has no division on its serial path; each
// section's one reciprocal pivot is needed only by the backward sweep and
// overlaps with the sections after it.
//
// What a section passes on is linear in what it receives: with the carry
// (d, r, s), d' = s Kd + d Ld, s' = s Ks + d Ls and r' = s Kr + d Lr + r Rr,
// where the K, L and R are products of the section's own M and b. They are
// formed before the carry arrives (they wait only for the device lookups),
// so the serial path through a section is one product pair and a sum. The
// backward sweep likewise hands each section's node 0 on as
// v0 = alpha - beta vLast, alpha and beta formed in the forward sweep. The scale is a product of one pivot
// per section: over the longest chain (four triodes, seven sections) it stays
// above 1e-70 in the DC form and above 1e-55 running, far inside the double
// range.
//
// Everything but the right-hand side's share depends on the matrices alone.
// While every device stays on the table segments of the sweep before, the
// Newton matrices are those of that sweep again (same slopes), so a sweep
// may take the matrix-only quantities it held from then (eliminateAgain),
// without recomputing them and without the division. A full elimination
// forms the right-hand side's share through the same code: the same values
// bit for bit in the baseline build (the fused build may round the two
// differently, KernelSet.h).

#include "Lanes.h"

// T is double for one chain, or Lanes for two chains of the same sections
// side by side; the arithmetic is the same, lane by lane.
template <typename T> struct CarriedEquationOf
{
    T diag;  // S times scale
    T rhs;   // A times scale
    T scale; // dimensionless
};

using CarriedEquation = CarriedEquationOf<double>;

template <int N, typename T = double> struct NewtonBlock;

// Two nodes: eliminate node 0.
template <typename T> struct NewtonBlock<2, T>
{
    T M[4]; // Newton matrix, siemens
    T b[2]; // right-hand side, amperes
    // After eliminateReverse the roles of nodes 0 and 1 swap.
    T alpha = 0.0; // V, node 0 for node 1 at 0 V
    T beta = 0.0;  // V/V, node 0 per volt of node 1 (with minus sign)

    // carry: in, the equation passed on to node 0; out, the equation of
    // node 1 that this section passes on.
    void eliminate(CarriedEquationOf<T>& carry)
    {
        eliminateOrdered(M[0], M[1], M[2], M[3], b[0], b[1], carry);
    }

    // The same from the other end: carry in, the equation passed on to node
    // 1; out, the equation of node 0 that this section passes on.
    void eliminateReverse(CarriedEquationOf<T>& carry)
    {
        eliminateOrdered(M[3], M[2], M[1], M[0], b[1], b[0], carry);
    }

    // eliminate and eliminateReverse for the same M and the same carried
    // diagonal and scale as the last elimination in that direction, with a
    // new right-hand side: the same results.
    void eliminateAgain(CarriedEquationOf<T>& carry) { eliminateOrderedAgain(M[0], M[2], b[0], b[1], carry); }
    void eliminateReverseAgain(CarriedEquationOf<T>& carry)
    {
        eliminateOrderedAgain(M[3], M[1], b[1], b[0], carry);
    }

    // Writes v[0..1] from the voltage of node 1, in the lanes of update
    // (a lane whose solve has ended keeps its voltages).
    template <typename Update = AllLanes> void substitute(T vLast, T* v, Update update = {}) const
    {
        v[1] = select(update, vLast, v[1]);
        v[0] = select(update, alpha - beta * vLast, v[0]);
    }

    // After eliminateReverse: v[0..1] from the voltage of node 0.
    template <typename Update = AllLanes> void substituteReverse(T vFirst, T* v, Update update = {}) const
    {
        v[0] = select(update, vFirst, v[0]);
        v[1] = select(update, alpha - beta * vFirst, v[1]);
    }

private:
    // Eliminates the node of row (m00, m01 | y0) with the carry added to it
    // and passes on the equation of the other node, row (m10, m11 | y1).
    // The matrix's share first (held for eliminateOrderedAgain), then the
    // right-hand side's through the code a repeated elimination runs.
    void eliminateOrdered(T m00, T m01, T m10, T m11, T y0, T y1, CarriedEquationOf<T>& carry)
    {
        const T s = carry.scale, d = carry.diag;
        // Ahead of the carry: the determinant.
        const T det = m00 * m11 - m01 * m10;
        const T pivot = s * m00 + d;
        const T inversePivot = T(1.0) / pivot;
        beta = (s * m01) * inversePivot;
        held = {s * det + d * m11, pivot, inversePivot};
        eliminateOrderedAgain(m00, m10, y0, y1, carry);
    }

    // The other node's right side with this one eliminated, the carried
    // equation and alpha, on the held share of the matrix.
    void eliminateOrderedAgain(T m00, T m10, T y0, T y1, CarriedEquationOf<T>& carry)
    {
        const T s = carry.scale, d = carry.diag, r = carry.rhs;
        const T rhs1 = m00 * y1 - m10 * y0;
        carry.diag = held.diag;
        carry.rhs = s * rhs1 + d * y1 - m10 * r;
        carry.scale = held.pivot;
        alpha = (s * y0 + r) * held.inversePivot;
    }

    // The matrix-only results of the last elimination.
    struct Held
    {
        T diag, pivot, inversePivot;
    };
    Held held{};
};

// Three nodes: nodes 0 and 1 together through the adjugate of their 2 x 2
// block; its determinant is the section's pivot. The matrix M (S) and
// right-hand side b (A) are the caller's, assembled where they are used.
template <typename T> struct NewtonBlock<3, T>
{
    // After an elimination of the reversed system: nodes 2 and 1 for node 0.
    T alpha[2] = {}; // V, nodes 0 and 1 for node 2 at 0 V
    T beta[2] = {};  // V/V, nodes 0 and 1 per volt of node 2 (with minus sign)

    // After eliminate on the reversed system (nodes 2, 1, 0; see
    // reverseSystem): v[0..2] from the voltage of node 0.
    template <typename Update = AllLanes> void substituteReverse(T vFirst, T* v, Update update = {}) const
    {
        v[0] = select(update, vFirst, v[0]);
        v[2] = select(update, alpha[0] - beta[0] * vFirst, v[2]);
        v[1] = select(update, alpha[1] - beta[1] * vFirst, v[1]);
    }

    // The system with its node order reversed, for an elimination that
    // takes the carry at node 2 and passes on node 0's equation.
    static void reverseSystem(const T* M, const T* b, T* reversedM, T* reversedB)
    {
        for (int i = 0; i < 9; ++i)
            reversedM[i] = M[8 - i];
        for (int i = 0; i < 3; ++i)
            reversedB[i] = b[2 - i];
    }

    // The matrix's share first (held for eliminateAgain), then the right-hand
    // side's through the code a repeated elimination runs.
    void eliminate(const T* M, const T* b, CarriedEquationOf<T>& carry)
    {
        const T s = carry.scale, d = carry.diag;
        // Ahead of the carry. With e00 = s M0 + d, e01 = s M1, e02 = s M2 and
        // y0 = s b0 + r the block's determinant is s k + d M4, the adjugate
        // times column 2 is (s p0, s p1 + d M5) and times the right side
        // (s q0 + r M4, s q1 + d b1 - r M3).
        const T k = M[0] * M[4] - M[1] * M[3];
        const T p0 = M[4] * M[2] - M[1] * M[5];
        const T p1 = M[0] * M[5] - M[3] * M[2];
        // Node 2's row minus M6, M7 times the adjugate solution, times the determinant.
        const T diagS = k * M[8] - M[6] * p0 - M[7] * p1;
        const T diagD = M[4] * M[8] - M[7] * M[5];
        const T rhsR = M[7] * M[3] - M[6] * M[4];

        const T det = s * k + d * M[4];
        const T inverseDet = T(1.0) / det;
        beta[0] = (s * p0) * inverseDet;
        beta[1] = (s * p1 + d * M[5]) * inverseDet;
        held = {M[0], M[1], M[3], M[4], M[6], M[7], k, rhsR, s * diagS + d * diagD, det, inverseDet};
        eliminateAgain(b, carry);
    }

    // eliminate for the same M (reversed or not, as last time) and the same
    // carried diagonal and scale as the last elimination, with a new
    // right-hand side b: the right-hand side's share on the held matrix share.
    void eliminateAgain(const T* b, CarriedEquationOf<T>& carry)
    {
        const T s = carry.scale, d = carry.diag, r = carry.rhs;
        const Held& m = held;
        const T q0 = m.m4 * b[0] - m.m1 * b[1];
        const T q1 = m.m0 * b[1] - m.m3 * b[0];
        const T rhsS = m.k * b[2] - m.m6 * q0 - m.m7 * q1;
        const T rhsD = m.m4 * b[2] - m.m7 * b[1];

        carry.diag = m.diag;
        carry.rhs = s * rhsS + d * rhsD + r * m.rhsR;
        carry.scale = m.det;

        alpha[0] = (s * q0 + r * m.m4) * m.inverseDet;
        alpha[1] = (s * q1 + d * b[1] - r * m.m3) * m.inverseDet;
    }

    template <typename Update = AllLanes> void substitute(T vLast, T* v, Update update = {}) const
    {
        v[2] = select(update, vLast, v[2]);
        v[0] = select(update, alpha[0] - beta[0] * vLast, v[0]);
        v[1] = select(update, alpha[1] - beta[1] * vLast, v[1]);
    }

    // What eliminateAgain reads of the last elimination: the matrix entries
    // the right-hand side meets and the matrix-only results.
    struct Held
    {
        T m0, m1, m3, m4, m6, m7;
        T k, rhsR;
        T diag, det, inverseDet;
    };
    Held held{};
};
