#pragma once

// The element list of a linear RC network of N nodes as its conductance
// matrix G (S) and capacitance matrix C (F), N x N row-major, assembled by
// the two-terminal rule. Node ground is not a row.

#include "NetlistStamp.h"

#include <array>

template <int N> struct LinearNetwork
{
    std::array<double, N * N> G{};
    std::array<double, N * N> C{};

    void conductance(int i, int j, double siemens) { stamp(G.data(), N, i, j, siemens); }
    void resistor(int i, int j, double ohms) { stamp(G.data(), N, i, j, 1.0 / ohms); }
    void capacitor(int i, int j, double farads) { stamp(C.data(), N, i, j, farads); }
};
