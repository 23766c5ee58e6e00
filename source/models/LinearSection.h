#pragma once

// Linear RC sections of the chain. Their first node is shared with the
// section before and their last node with the section after.
//
// ReducedSection<N> keeps its inner nodes out of the Newton loop: its
// companion matrix is reduced once per coefficient update onto nodes 0 and
// N-1, the port equation S * vPort = r is what the chain sweep sees, and the
// inner voltages are recovered once the sample has converged.
// TwoNodeSection is already a port matrix.

#include "LinearNetwork.h"
#include "MatrixKernels.h"
#include "NewtonBlock.h"

template <int N> struct ReducedSection
{
    static_assert(N >= 3, "a two-node section needs no reduction");
    static constexpr int nodes = N;

    double A[N * N] = {}; // companion matrix, S
    double H[N * N] = {}; // history matrix, S
    PortReduction<N, 2> reduction{};
    NewtonBlock<2> newton{}; // M = S, b = r
    // The sample's port right-hand side r and inner voltages w as linear maps
    // of v(previous sample): r = portHistory * v, w = innerHistory * v, the
    // history b = -H * v folded through the reduction once per update.
    double portHistory[2 * N] = {};        // S
    double innerHistory[(N - 2) * N] = {}; // dimensionless
    double w[N - 2] = {};                  // inner voltages the sample's history alone gives, V
    double v[N] = {};                      // node voltages, V

    double output() const { return v[N - 1]; }

    void beginSample()
    {
        for (int i = 0; i < N - 2; ++i)
        {
            double sum = 0.0;
            for (int j = 0; j < N; ++j)
                sum += innerHistory[i * N + j] * v[j];
            w[i] = sum;
        }
        for (int p = 0; p < 2; ++p)
        {
            double sum = 0.0;
            for (int j = 0; j < N; ++j)
                sum += portHistory[p * N + j] * v[j];
            newton.b[p] = sum;
        }
    }

    void linearize() {}

    void eliminate(CarriedEquation& carry) { newton.eliminate(carry); }

    double substitute(double vLast)
    {
        double port[2];
        newton.substitute(vLast, port);
        v[0] = port[0];
        v[N - 1] = port[1];
        return v[0];
    }

    bool settle(double) { return true; }

    void endSample()
    {
        const double port[2] = {v[0], v[N - 1]};
        recoverInner(reduction, w, port, v + 1);
    }
};

struct TwoNodeSection
{
    static constexpr int nodes = 2;

    double A[4] = {};
    double H[4] = {};
    NewtonBlock<2> newton{}; // M = A, b = -h
    double h[2] = {};
    double v[2] = {};

    double output() const { return v[1]; }

    void beginSample()
    {
        h[0] = H[0] * v[0] + H[1] * v[1];
        h[1] = H[2] * v[0] + H[3] * v[1];
        newton.b[0] = -h[0];
        newton.b[1] = -h[1];
    }

    void linearize() {}

    void eliminate(CarriedEquation& carry) { newton.eliminate(carry); }

    double substitute(double vLast)
    {
        newton.substitute(vLast, v);
        return v[0];
    }

    bool settle(double) { return true; }

    void endSample() {}
};

// Companion form at k (0: DC form, regularised where a node connects only
// through capacitors), then the reduction onto nodes 0 and N-1.
template <int N> void buildSection(const LinearNetwork<N>& network, double k, ReducedSection<N>& section)
{
    static constexpr int ports[2] = {0, N - 1};
    buildCompanion(network.G.data(), network.C.data(), k, N, section.A, section.H);
    reduceToPorts(section.A, ports, section.reduction);
    for (int i = 0; i < 4; ++i)
        section.newton.M[i] = section.reduction.S[i];

    // Column j of the history maps is what reduceRhs makes of b = -H * e(j).
    for (int j = 0; j < N; ++j)
    {
        double b[N], w[N - 2], r[2];
        for (int i = 0; i < N; ++i)
            b[i] = -section.H[i * N + j];
        reduceRhs(section.reduction, b, w, r);
        for (int i = 0; i < N - 2; ++i)
            section.innerHistory[i * N + j] = w[i];
        section.portHistory[j] = r[0];
        section.portHistory[N + j] = r[1];
    }
}

// A = G + k*C, H = -k*C for every k (no regularisation).
inline void buildSection(const LinearNetwork<2>& network, double k, TwoNodeSection& section)
{
    buildCompanion(network.G.data(), network.C.data(), k, 2, section.A, section.H);
    for (int i = 0; i < 4; ++i)
        section.newton.M[i] = section.A[i];
}
