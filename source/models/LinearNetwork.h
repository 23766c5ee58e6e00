#pragma once

// The element list of a linear RC network of N nodes as its conductance
// matrix G (S) and capacitance matrix C (F), N x N row-major, assembled by
// the two-terminal rule. Node ground is not a row.

#include <array>

constexpr int ground = -1;

template <int N> struct LinearNetwork
{
    std::array<double, N * N> G{};
    std::array<double, N * N> C{};

    void conductance(int i, int j, double siemens) { stamp(G, i, j, siemens); }
    void resistor(int i, int j, double ohms) { stamp(G, i, j, 1.0 / ohms); }
    void capacitor(int i, int j, double farads) { stamp(C, i, j, farads); }

private:
    static void stamp(std::array<double, N * N>& m, int i, int j, double y)
    {
        if (i != ground)
            m[i * N + i] += y;
        if (j != ground)
            m[j * N + j] += y;
        if (i != ground && j != ground)
        {
            m[i * N + j] -= y;
            m[j * N + i] -= y;
        }
    }
};
