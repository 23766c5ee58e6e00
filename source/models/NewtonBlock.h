#pragma once

// The Newton system of one chain section: its N x N matrix M and right-hand
// side b over the section's own nodes (node 0 shared with the section before,
// node N-1 with the section after), and the eliminated form left by the
// forward sweep for the backward one.
//
// The forward sweep adds the equation passed on from the previous section to
// node 0, eliminates nodes 0..N-2 in order (no pivoting; every pivot holds a
// load or leak conductance, or a capacitor's k*C) and passes on the remaining
// equation of node N-1. The backward sweep takes node N-1's voltage and
// substitutes back to node 0.
template <int N> struct NewtonBlock
{
    static_assert(N >= 2, "a chain section links two nodes at least");

    double M[N * N]; // Newton matrix, siemens
    double b[N];     // right-hand side, amperes
    double E[N * N]; // eliminated form: upper triangle with pivots
    double y[N];     // eliminated right-hand side
    double inversePivot[N - 1];

    // carryDiag/carryRhs: in, the equation passed on to node 0; out, the
    // equation of node N-1 that this section passes on.
    void eliminate(double& carryDiag, double& carryRhs)
    {
        for (int i = 0; i < N * N; ++i)
            E[i] = M[i];
        for (int i = 0; i < N; ++i)
            y[i] = b[i];
        E[0] += carryDiag;
        y[0] += carryRhs;
        for (int p = 0; p < N - 1; ++p)
        {
            inversePivot[p] = 1.0 / E[p * N + p];
            for (int i = p + 1; i < N; ++i)
            {
                const double f = E[i * N + p] * inversePivot[p];
                for (int j = p + 1; j < N; ++j)
                    E[i * N + j] -= f * E[p * N + j];
                y[i] -= f * y[p];
            }
        }
        carryDiag = E[N * N - 1];
        carryRhs = y[N - 1];
    }

    // Writes v[0..N-1] from the voltage of node N-1.
    void substitute(double vLast, double* v) const
    {
        v[N - 1] = vLast;
        for (int i = N - 2; i >= 0; --i)
        {
            double sum = y[i];
            for (int j = i + 1; j < N; ++j)
                sum -= E[i * N + j] * v[j];
            v[i] = sum * inversePivot[i];
        }
    }
};
