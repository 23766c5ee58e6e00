#pragma once

#include "FoldedTable.h"
#include "Lanes.h"
#include "MatrixKernels.h"
#include "PwlTable.h"

#include <array>

// Loudspeaker load on the output transformer's secondary.
//
// Seven variables: voltages of load nodes 0, 2, 4, 6 and the currents of the
// three inductive branches 1 (node 0 to 2), 3 (node 2 to 4) and 5 (node 4 to 6).
// At 8 ohm: node 0 -(0.15 mH || 100 ohm)- node 2 -(8 mH || 300 uF || 100 ohm)-
// node 4 -(0.35 mH || 10 ohm)- node 6, which goes to ground through 6.37 ohm and
// the nonlinear SpeakerShuntTable (the cone's suspension limiting above ~8 V).
// Node 0 is the power amp's output node; the linear network is reduced onto
// ports 0 and 6, and per Newton iteration of the amplifier solveOutput() solves
// the output node and the shunt voltage together.
//
// The chain topology fixes the zero pattern the per-sample steps skip: the
// history couples only neighbouring variables (0-2, 2-4, 4-6 and each branch
// with itself), port 0 reaches the inner variables 1 and 2 only, port 6 the
// inner variables 4 and 5 only. Skipped entries are exactly zero.

// One channel's load equations of the current sample, seen from the output
// node p4 (V) with the shunt voltage e (V) at node 6:
//   output row (its load part, A): s00 p4 + s01 e - r0,
//   node-6 row (A): s10 p4 + s11 e + shunt(e) - r6 = 0,
// shunt(e) rising in e (0 without a shunt table).
struct LoadPort
{
    double s00 = 0.0, s01 = 0.0, s10 = 0.0, s11 = 0.0; // S
    double r0 = 0.0, r6 = 0.0;                         // A
    bool hasShunt = false;
    FoldedTable shunt{}; // a copy: the search keeps no pointer into the load

    // The shunt voltage that solves the node-6 row for p4, searched from
    // guess; derivative de/dp4 there in dShunt.
    double shuntVoltageFor(double p4, double guess, double& dShunt) const;
};

// One section of the chain: an inductive branch (inductance, series
// resistance) between two load nodes, bridged by a conductance and a
// capacitance.
struct SpeakerSection
{
    double g = 0.0;          // S
    double c = 0.0;          // F
    double inductance = 0.0; // H
    double seriesR = 0.0;    // ohm
};

// The load's element values for one impedance scale.
struct SpeakerLoadValues
{
    double shuntG = 0.0; // S, node 6 to ground, beside the shunt (acts through shuntA0, not stamped)
    SpeakerSection section02{}, section24{}, section46{}; // branches 1, 3 and 5
    double bridgeG = 0.0;                                 // S, node 0 to node 6
};

// T is double for one channel, or Lanes for two channels side by side (the
// per-sample steps only; the lanes form is packed from two built loads).
template <typename T> class SpeakerLoadOf
{
public:
    static constexpr int size = 7;

    // Element values for an impedance scale m (1 for the 8 ohm design).
    void computeValues(double m);

    // Nonlinear shunt across node 6; none before the first full update.
    void attachShunt(const PwlTable* table)
    {
        shuntTable = table;
        if (table != nullptr)
            shunt = FoldedTable(*table);
    }

    // Companion matrices for rate fs in Hz (0: DC form) and their port reduction.
    void configure(double fs);

    // Clears the load's state: node values, branch currents, shunt voltage.
    void reset();

    // Once per sample before the amplifier's Newton loop: history terms.
    void beginSample()
    {
        // h = -H W on the chain's pattern (sums in ascending column order, as the dense product).
        const T* H = loadHistoryMatrix.data();
        auto hw = [H, this](int i, int j) { return H[i * size + j] * W[static_cast<size_t>(j)]; };
        T h[size]; // work of this step alone: a local keeps it out of memory
        h[0] = -(hw(0, 0) + hw(0, 2));
        h[1] = -hw(1, 1);
        h[2] = -(hw(2, 0) + hw(2, 2) + hw(2, 4));
        h[3] = -hw(3, 3);
        h[4] = -(hw(4, 2) + hw(4, 4) + hw(4, 6));
        h[5] = -hw(5, 5);
        h[6] = -(hw(6, 4) + hw(6, 6));

        // wl = innerInverse h[1..5] (dense); r = h[ports] - portRows wl on the port rows' pattern.
        constexpr int q = size - 2;
        for (int i = 0; i < q; ++i)
        {
            T sum = 0.0;
            for (int j = 0; j < q; ++j)
                sum += loadReduction.innerInverse[i * q + j] * h[static_cast<size_t>(1 + j)];
            wl[static_cast<size_t>(i)] = sum;
        }
        const T* rows = loadReduction.portRows;
        r0 = h[0] - (rows[0] * wl[0] + rows[1] * wl[1]);
        r6 = h[6] - (rows[q + 3] * wl[3] + rows[q + 4] * wl[4]);
        shuntHistory = shuntA1 * e;
    }

    // Once per Newton iteration: u44 and y4 are the pivot and right side that the
    // amplifier's forward elimination leaves for its output node. Advances the
    // shunt voltage, re-linearised at its newest value; returns the output node volts.
    T solveOutput(T u44, T y4) { return solveScaledOutput(u44, y4, 1.0); }

    // The same with the output row given times k (k u44, k y4, k != 0), so that
    // a caller can hand over its elimination without dividing by its pivots first.
    // The output row and the node-6 row are solved together by Cramer's rule;
    // determinant, if given, receives that rule's denominator (k times the
    // 2x2 system's determinant). The load's values change only in the lanes
    // of update.
    template <typename Update = AllLanes>
    T solveScaledOutput(T scaledU44, T scaledY4, T k, Update update = {}, T* determinant = nullptr)
    {
        const T* S = loadReduction.S;
        T sigma = 0.0, sigmaSlope = 0.0;
        if (shuntTable != nullptr)
            sigma = shunt.evaluate(e, sigmaSlope);
        // Output row: (u44 + S00) p4 + S01 e = y4 + r0 (times k);
        // node-6 row: S10 p4 + (S11 + shuntA0 + sigma') e = r6 - shuntHistory - sigma + sigma' e.
        const T a00 = scaledU44 + S[0] * k;
        const T a01 = S[1] * k;
        const T b0k = scaledY4 + r0 * k;
        const T a11 = S[3] + shuntA0 + sigmaSlope;
        const T b6 = sigmaSlope * e + r6 - shuntHistory - sigma;
        const T denominator = a00 * a11 - a01 * S[2];
        if (determinant != nullptr)
            *determinant = denominator;
        const T inv = T(1.0) / denominator;
        const T p4 = (b0k * a11 - a01 * b6) * inv;
        e = select(update, (a00 * b6 - S[2] * b0k) * inv, e);
        W[0] = select(update, p4, W[0]);
        W[size - 1] = e;
        return p4;
    }

    // The equations of one lane (0 for one channel) in this sample, after beginSample.
    LoadPort port(int lane) const
    {
        const T* S = loadReduction.S;
        LoadPort p;
        p.s00 = laneOf(S[0], lane);
        p.s01 = laneOf(S[1], lane);
        p.s10 = laneOf(S[2], lane);
        p.s11 = laneOf(S[3] + shuntA0, lane);
        p.r0 = laneOf(r0, lane);
        p.r6 = laneOf(r6 - shuntHistory, lane);
        p.hasShunt = shuntTable != nullptr;
        p.shunt = shunt;
        return p;
    }

    // What the amplifier's iterations write in the load (output node, shunt
    // voltage), so that a sample can be given back before its end.
    struct Written
    {
        T w0, w6, e;
    };
    Written written() const { return {W[0], W[size - 1], e}; }
    void restore(const Written& v)
    {
        W[0] = v.w0;
        W[size - 1] = v.w6;
        e = v.e;
    }

    // Places a lane's output node and shunt voltage solved elsewhere (the
    // amplifier's fallback), as solveScaledOutput leaves them.
    void placeSolution(int lane, double p4, double shuntVoltage)
    {
        setLane(W[0], lane, p4);
        setLane(e, lane, shuntVoltage);
        setLane(W[size - 1], lane, shuntVoltage);
    }

    // Once per sample after the Newton loop: the inner variables from the two ports.
    void finishSample()
    {
        const T ports[2] = {W[0], W[size - 1]};
        recoverInner(loadReduction, wl.data(), ports, W.data() + 1);
    }

    // Whether the load's state (node values, branch currents, shunt voltage) is finite.
    bool stateIsFinite() const;

    const SpeakerLoadValues& values() const { return loadValues; }
    const std::array<T, size * size>& companionMatrix() const { return Al; }
    const std::array<T, size * size>& history() const { return loadHistoryMatrix; }
    const PortReduction<size, 2, T>& reduction() const { return loadReduction; }
    T shuntVoltage() const { return e; }
    bool hasShunt() const { return shuntTable != nullptr; }

#if TARNWICK_LANES
    // The lanes form: what the per-sample steps read of two loads (with the
    // same shunt), and back what they carry to the next sample.
    template <typename Scalar> void pack(const SpeakerLoadOf<Scalar>& a, const SpeakerLoadOf<Scalar>& b);
    template <typename Scalar> void unpack(SpeakerLoadOf<Scalar>& a, SpeakerLoadOf<Scalar>& b) const;
    // What pack takes of the per-sample state alone.
    template <typename Scalar> void packState(const SpeakerLoadOf<Scalar>& a, const SpeakerLoadOf<Scalar>& b);
#endif

private:
    template <typename> friend class SpeakerLoadOf;

    // Load network.
    PortReduction<size, 2, T> loadReduction{};
    std::array<T, size * size> Al{};
    std::array<T, size * size> loadHistoryMatrix{};
    std::array<T, size> W{};      // state
    T r0 = 0.0, r6 = 0.0;         // port right sides of this sample
    std::array<T, size - 2> wl{}; // inner response to the history alone

    // Shunt at node 6.
    const PwlTable* shuntTable = nullptr;
    FoldedTable shunt{};
    T shuntHistory = 0.0;
    T e = 0.0; // V, node 6
    T shuntA0 = 0.0, shuntA1 = 0.0;

    SpeakerLoadValues loadValues{};
};

using SpeakerLoad = SpeakerLoadOf<double>;

#if TARNWICK_LANES
template <typename T>
template <typename Scalar>
void SpeakerLoadOf<T>::pack(const SpeakerLoadOf<Scalar>& a, const SpeakerLoadOf<Scalar>& b)
{
    // The entries beginSample reads on the chain's pattern; the rest is dense.
    constexpr int q = size - 2;
    constexpr int historyEntries[] = {0 * 7 + 0, 0 * 7 + 2, 1 * 7 + 1, 2 * 7 + 0, 2 * 7 + 2,
                                      2 * 7 + 4, 3 * 7 + 3, 4 * 7 + 2, 4 * 7 + 4, 4 * 7 + 6,
                                      5 * 7 + 5, 6 * 7 + 4, 6 * 7 + 6};
    constexpr int portRowEntries[] = {0, 1, q + 3, q + 4};
    packLanes(loadReduction.S, a.loadReduction.S, b.loadReduction.S, 4);
    packLanesAt(loadReduction.portRows, a.loadReduction.portRows, b.loadReduction.portRows, portRowEntries);
    packLanes(loadReduction.X, a.loadReduction.X, b.loadReduction.X, q * 2);
    packLanes(loadReduction.innerInverse, a.loadReduction.innerInverse, b.loadReduction.innerInverse, q * q);
    packLanesAt(loadHistoryMatrix.data(), a.loadHistoryMatrix.data(), b.loadHistoryMatrix.data(),
                historyEntries);
    shuntTable = a.shuntTable;
    shunt = a.shunt;
    shuntA0 = Lanes::of(a.shuntA0, b.shuntA0);
    shuntA1 = Lanes::of(a.shuntA1, b.shuntA1);
    packState(a, b);
}

template <typename T>
template <typename Scalar>
void SpeakerLoadOf<T>::packState(const SpeakerLoadOf<Scalar>& a, const SpeakerLoadOf<Scalar>& b)
{
    packLanes(W.data(), a.W.data(), b.W.data(), size);
    e = Lanes::of(a.e, b.e);
}

template <typename T>
template <typename Scalar>
void SpeakerLoadOf<T>::unpack(SpeakerLoadOf<Scalar>& a, SpeakerLoadOf<Scalar>& b) const
{
    unpackLanes(W.data(), a.W.data(), b.W.data(), size);
    unpackLanes(wl.data(), a.wl.data(), b.wl.data(), size - 2);
    unpackLanes(&r0, &a.r0, &b.r0, 1);
    unpackLanes(&r6, &a.r6, &b.r6, 1);
    unpackLanes(&e, &a.e, &b.e, 1);
    unpackLanes(&shuntHistory, &a.shuntHistory, &b.shuntHistory, 1);
}
#endif
