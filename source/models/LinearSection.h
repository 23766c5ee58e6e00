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

#include <cmath>

// T is double for one channel or Lanes for two channels side by side.
template <int N, typename T = double> struct ReducedSection
{
    static_assert(N >= 3, "a two-node section needs no reduction");
    static constexpr int nodes = N;

    T A[N * N] = {}; // companion matrix, S
    T H[N * N] = {}; // history matrix, S
    PortReduction<N, 2, T> reduction{};
    NewtonBlock<2, T> newton{}; // M = S, b = r
    // The sample's port right-hand side r and inner voltages w as linear maps
    // of v(previous sample), the history b = -H * v folded through the
    // reduction once per update. Only the capacitors make H non-zero, so the
    // maps are kept per capacitor: term t adds historyMaps[t] times the
    // voltage across it, v[historyFrom[t]] - v[historyTo[t]] for the first
    // historyPairs terms, v[historyFrom[t]] (a capacitor to ground) for the
    // rest. Each map holds w (N - 2 values, dimensionless) then r (2, S).
    // A network with more than N capacitors is kept as N terms, one per
    // column of the dense map.
    T historyMaps[N * N] = {};
    int historyFrom[N] = {};
    int historyTo[N] = {};
    int historyPairs = 0;
    int historyTerms = 0;
    T w[N - 2] = {}; // inner voltages the sample's history alone gives, V
    T v[N] = {};     // node voltages, V

    T output() const { return v[N - 1]; }

    void beginSample()
    {
        T sum[N];
        for (int i = 0; i < N; ++i)
            sum[i] = 0.0;
        for (int t = 0; t < historyPairs; ++t)
        {
            const T across = v[historyFrom[t]] - v[historyTo[t]];
            for (int i = 0; i < N; ++i)
                sum[i] += historyMaps[t * N + i] * across;
        }
        for (int t = historyPairs; t < historyTerms; ++t)
        {
            const T across = v[historyFrom[t]];
            for (int i = 0; i < N; ++i)
                sum[i] += historyMaps[t * N + i] * across;
        }
        for (int i = 0; i < N - 2; ++i)
            w[i] = sum[i];
        newton.b[0] = sum[N - 2];
        newton.b[1] = sum[N - 1];
    }

    MaskOf<T> linearize() { return true; }
    void keepLines() {}

    void eliminate(CarriedEquationOf<T>& carry) { newton.eliminate(carry); }
    void eliminateReverse(CarriedEquationOf<T>& carry) { newton.eliminateReverse(carry); }
    void eliminateAgain(CarriedEquationOf<T>& carry) { newton.eliminateAgain(carry); }
    void eliminateReverseAgain(CarriedEquationOf<T>& carry) { newton.eliminateReverseAgain(carry); }

    template <typename Update = AllLanes> T substitute(T vLast, Update update = {})
    {
        T port[2] = {v[0], v[N - 1]};
        newton.substitute(vLast, port, update);
        v[0] = port[0];
        v[N - 1] = port[1];
        return v[0];
    }

    template <typename Update = AllLanes> T substituteReverse(T vFirst, Update update = {})
    {
        T port[2] = {v[0], v[N - 1]};
        newton.substituteReverse(vFirst, port, update);
        v[0] = port[0];
        v[N - 1] = port[1];
        return v[N - 1];
    }

    MaskOf<T> settle(T) { return true; }
    MaskOf<T> stepWithin(T) const { return true; }
    void settleDamped(MaskOf<T>) {}

    void endSample()
    {
        const T port[2] = {v[0], v[N - 1]};
        recoverInner(reduction, w, port, v + 1);
    }
};

template <typename T> struct TwoNodeSectionOf
{
    static constexpr int nodes = 2;

    T A[4] = {};
    T H[4] = {};
    NewtonBlock<2, T> newton{}; // M = A, b = -h
    T h[2] = {};
    T v[2] = {};

    T output() const { return v[1]; }

    void beginSample()
    {
        h[0] = H[0] * v[0] + H[1] * v[1];
        h[1] = H[2] * v[0] + H[3] * v[1];
        newton.b[0] = -h[0];
        newton.b[1] = -h[1];
    }

    MaskOf<T> linearize() { return true; }
    void keepLines() {}

    void eliminate(CarriedEquationOf<T>& carry) { newton.eliminate(carry); }
    void eliminateReverse(CarriedEquationOf<T>& carry) { newton.eliminateReverse(carry); }
    void eliminateAgain(CarriedEquationOf<T>& carry) { newton.eliminateAgain(carry); }
    void eliminateReverseAgain(CarriedEquationOf<T>& carry) { newton.eliminateReverseAgain(carry); }

    template <typename Update = AllLanes> T substitute(T vLast, Update update = {})
    {
        newton.substitute(vLast, v, update);
        return v[0];
    }

    template <typename Update = AllLanes> T substituteReverse(T vFirst, Update update = {})
    {
        newton.substituteReverse(vFirst, v, update);
        return v[1];
    }

    MaskOf<T> settle(T) { return true; }
    MaskOf<T> stepWithin(T) const { return true; }
    void settleDamped(MaskOf<T>) {}

    void endSample() {}
};

using TwoNodeSection = TwoNodeSectionOf<double>;

// Companion form at k (0: DC form, regularised where a node connects only
// through capacitors), then the reduction onto nodes 0 and N-1.
template <int N> void buildSection(const LinearNetwork<N>& network, double k, ReducedSection<N>& section)
{
    static constexpr int ports[2] = {0, N - 1};
    buildCompanion(network.G.data(), network.C.data(), k, N, section.A, section.H);
    reduceToPorts(section.A, ports, section.reduction);
    for (int i = 0; i < 4; ++i)
        section.newton.M[i] = section.reduction.S[i];

    // H = -k*C: an off-diagonal entry is k times the capacitance between its
    // two nodes, what is left of a row is k times the capacitance to ground.
    // A row sum that is only rounding residue is no capacitor.
    const double* H = section.H;
    int from[N * (N + 1) / 2], to[N * (N + 1) / 2];
    double y[N * (N + 1) / 2];
    int pairs = 0;
    for (int i = 0; i < N; ++i)
        for (int j = i + 1; j < N; ++j)
            if (H[i * N + j] != 0.0)
            {
                from[pairs] = i;
                to[pairs] = j;
                y[pairs] = H[i * N + j];
                ++pairs;
            }
    int terms = pairs;
    for (int i = 0; i < N; ++i)
    {
        double toGround = -H[i * N + i];
        for (int j = 0; j < N; ++j)
            if (j != i)
                toGround -= H[i * N + j];
        if (std::abs(toGround) > 1e-9 * std::abs(H[i * N + i]))
        {
            from[terms] = i;
            y[terms] = toGround;
            ++terms;
        }
    }

    // Term t's map is what reduceRhs makes of b = -H * v for the unit voltage
    // across its capacitor; with more than N capacitors, column j's map is
    // what it makes of b = -H * e(j).
    const bool perColumn = terms > N;
    section.historyPairs = perColumn ? 0 : pairs;
    section.historyTerms = perColumn ? N : terms;
    for (int t = 0; t < section.historyTerms; ++t)
    {
        double b[N] = {}, w[N - 2], r[2];
        if (perColumn)
        {
            for (int i = 0; i < N; ++i)
                b[i] = -H[i * N + t];
            section.historyFrom[t] = t;
            section.historyTo[t] = 0;
        }
        else
        {
            b[from[t]] = y[t];
            if (t < pairs)
                b[to[t]] = -y[t];
            section.historyFrom[t] = from[t];
            section.historyTo[t] = t < pairs ? to[t] : 0;
        }
        reduceRhs(section.reduction, b, w, r);
        for (int i = 0; i < N - 2; ++i)
            section.historyMaps[t * N + i] = w[i];
        section.historyMaps[t * N + N - 2] = r[0];
        section.historyMaps[t * N + N - 1] = r[1];
    }
}

// A = G + k*C, H = -k*C for every k (no regularisation).
inline void buildSection(const LinearNetwork<2>& network, double k, TwoNodeSection& section)
{
    buildCompanion(network.G.data(), network.C.data(), k, 2, section.A, section.H);
    for (int i = 0; i < 4; ++i)
        section.newton.M[i] = section.A[i];
}
