#pragma once

// The two-terminal rule of nodal analysis: an element of admittance y between
// nodes a and b adds y to both diagonal entries and subtracts it from both
// couplings. In a conductance matrix y is in S, in a capacitance matrix in F.
// Ground has no row. The circuits' matrices are row-major, n x n; each entry
// is one sum over the elements in the order they are stamped.

#include <cstddef>

constexpr int ground = -1;

inline void stamp(double* m, int n, int a, int b, double y)
{
    const auto at = [n](int row, int column) { return static_cast<std::size_t>(row * n + column); };
    if (a != ground)
        m[at(a, a)] += y;
    if (b != ground)
        m[at(b, b)] += y;
    if (a != ground && b != ground)
    {
        m[at(a, b)] -= y;
        m[at(b, a)] -= y;
    }
}

template <std::size_t N> void stamp(double (&m)[N][N], int a, int b, double y)
{
    stamp(&m[0][0], static_cast<int>(N), a, b, y);
}
