#pragma once

// The power amp's linear network on the audio path: the history map that
// turns the state into the port right sides, and the recovery of the inner
// variables from the solved ports. Both run every sample inside the block
// and pair kernels, so their definitions are here for those to inline.
// Built by PowerAmpNetwork.cpp; solved by PowerAmpSolve.h.

#include "PowerAmpStage.h"

template <typename T> void PowerAmpStageOf<T>::reduceHistory()
{
    // R = H V + sources; w = innerInverse (-R[inner]); r = -R[ports] - portRows w.
    // Each sum runs over the structurally non-zero entries in ascending column
    // order, so it equals the dense product (the skipped terms are exact zeros).
    // R is work of this step alone: a local keeps it out of memory.
    const T* H = historyMatrix.data();
    auto hv = [H, this](int i, int j) { return H[at(i, j)] * V[static_cast<size_t>(j)]; };
    T R[size];
    R[0] = 0.0;
    R[1] = hv(1, 1) + hv(1, 7) + hv(1, 8);
    R[2] = hv(2, 2) + hv(2, 3) + hv(2, 4) + plateSupplySource;
    R[3] = hv(3, 2) + hv(3, 3) + hv(3, 4) + plateSupplySource;
    R[4] = hv(4, 2) + hv(4, 3) + hv(4, 4) + hv(4, 5);
    R[5] = hv(5, 4) + hv(5, 5) + hv(5, 6);
    R[6] = hv(6, 5) + hv(6, 6) + hv(6, 7);
    R[7] = hv(7, 1) + hv(7, 6) + hv(7, 7) + hv(7, 8);
    R[8] = hv(8, 1) + hv(8, 7) + hv(8, 8);
    R[9] = hv(9, 9) + hv(9, 10) + hv(9, 11) + supplySource;
    R[10] = hv(10, 9) + hv(10, 10) + hv(10, 11) + supplySource;
    R[11] = hv(11, 9) + hv(11, 10) + hv(11, 11);

    // innerInverse: feedback block (inner 0..3) and winding block (inner 4..6).
    const T* inv = networkReduction.innerInverse;
    for (int i = 0; i < 4; ++i)
    {
        const T* row = inv + i * inner;
        w[static_cast<size_t>(i)] = -(row[0] * R[5]) - row[1] * R[6] - row[2] * R[7] - row[3] * R[8];
    }
    for (int i = 4; i < inner; ++i)
    {
        const T* row = inv + i * inner;
        w[static_cast<size_t>(i)] = -(row[4] * R[9]) - row[5] * R[10] - row[6] * R[11];
    }

    // portRows: node 1 meets nodes 7, 8; plates meet their primary halves (9, 10);
    // node 4 meets node 5 and the secondary (11).
    const T* rows = networkReduction.portRows;
    r[0] = -R[0];
    r[1] = -R[1] - (rows[1 * inner + 2] * w[2] + rows[1 * inner + 3] * w[3]);
    r[2] = -R[2] - rows[2 * inner + 4] * w[4];
    r[3] = -R[3] - rows[3 * inner + 5] * w[5];
    r[4] = -R[4] - (rows[4 * inner + 0] * w[0] + rows[4 * inner + 6] * w[6]);
}

template <typename T> void PowerAmpStageOf<T>::recoverState(const std::array<T, ports>& p)
{
    // X on the same pattern: the feedback block sees ports 1 and 4, the windings ports 2..4.
    const T* X = networkReduction.X;
    for (int i = 0; i < 4; ++i)
        V[static_cast<size_t>(ports + i)] =
            w[static_cast<size_t>(i)] - X[i * ports + 1] * p[1] - X[i * ports + 4] * p[4];
    for (int i = 4; i < inner; ++i)
        V[static_cast<size_t>(ports + i)] = w[static_cast<size_t>(i)] - X[i * ports + 2] * p[2] -
                                            X[i * ports + 3] * p[3] - X[i * ports + 4] * p[4];
    speaker.finishSample();
    for (int i = 0; i < ports; ++i)
        V[static_cast<size_t>(i)] = p[static_cast<size_t>(i)];
    inPrevNode = p[0];
}
