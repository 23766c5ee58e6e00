#pragma once

// Small dense-matrix kernels for the nodal networks. All matrices are double,
// row-major with an explicit row stride: element (i, j) lies at i*stride + j.
// Nothing here allocates; work arrays are fixed-size locals or the caller's.

#include <cstddef>

// Largest network handled by the kernels (the power amp's 12 nodes).
constexpr int maxKernelSize = 12;

// Replace every diagonal entry that compares equal to 0.0 (also -0.0, not NaN)
// by value; returns whether any was replaced.
bool regularizeDiagonal(double* m, int n, int stride, double value);

// dst[j*dstStride + i] = src[i*srcStride + j] for i, j < n; src and dst distinct.
void transposeInto(const double* src, double* dst, int n, int srcStride, int dstStride);

// In-place Crout factorisation without pivoting: L below the diagonal (as
// computed), reciprocals of L's diagonal on the diagonal, U (unit diagonal,
// not stored) above it.
void croutFactor(double* a, int n, int stride);

// dst (dense n x n) = inverse of the n x n block at src with row stride.
void invertBlock(const double* src, int stride, int n, double* dst);

// What a reduction of an n-node matrix onto p port nodes leaves for the
// per-sample solve (q = n - p inner nodes, ascending order).
// T is double, or Lanes for two networks side by side.
template <int N, int P, typename T = double> struct PortReduction
{
    static constexpr int ports = P;
    static constexpr int inner = N - P;
    T S[P * P];              // M[P][P] - portRows * X
    T portRows[P * (N - P)]; // M[P][I]
    T X[(N - P) * P];        // innerInverse * M[I][P]
    T innerInverse[(N - P) * (N - P)];
};

// Port sets: {0, n-1} for n = 3..7, {0..4} for n = 12.
void reduceToPorts(const double* m, int n, const int* ports, int numPorts, double* S, double* portRows,
                   double* X, double* innerInverse);

template <int N, int P> void reduceToPorts(const double* m, const int (&ports)[P], PortReduction<N, P>& out)
{
    reduceToPorts(m, N, ports, P, out.S, out.portRows, out.X, out.innerInverse);
}

// Backward-Euler companion form: A = G + k*C, H = -k*C; with k == 0 (n > 2)
// A = G with empty diagonals regularised to 1e-12 and H = 0.
void buildCompanion(const double* G, const double* C, double k, int n, double* A, double* H);

// Two-port per-sample steps (ports {0, N-1}, b and the port vectors indexed
// by node): w = innerInverse * b[I]; r = b[P] - portRows * w.
template <int N> void reduceRhs(const PortReduction<N, 2>& red, const double* b, double* w, double* r)
{
    static_assert(N >= 3 && N <= maxKernelSize, "two-port reduction needs at least one inner node");
    constexpr int q = N - 2;
    for (int i = 0; i < q; ++i)
    {
        double sum = 0.0;
        for (int j = 0; j < q; ++j)
            sum += red.innerInverse[i * q + j] * b[1 + j];
        w[i] = sum;
    }
    const double bPort[2] = {b[0], b[N - 1]};
    for (int p = 0; p < 2; ++p)
    {
        double sum = 0.0;
        for (int j = 0; j < q; ++j)
            sum += red.portRows[p * q + j] * w[j];
        r[p] = bPort[p] - sum;
    }
}

// vInner = w - X * vPort.
template <int N, typename T>
void recoverInner(const PortReduction<N, 2, T>& red, const T* w, const T* vPort, T* vInner)
{
    constexpr int q = N - 2;
    for (int i = 0; i < q; ++i)
        vInner[i] = w[i] - (red.X[i * 2] * vPort[0] + red.X[i * 2 + 1] * vPort[1]);
}

// The same two steps for any port set (ports ascending, as given to
// reduceToPorts); w and vInner follow the inner nodes in ascending order.
template <int N, int P>
void reduceRhs(const PortReduction<N, P>& red, const int (&ports)[P], const double* b, double* w, double* r)
{
    constexpr int q = N - P;
    int inner[q > 0 ? q : 1] = {};
    for (int node = 0, k = 0, p = 0; node < N; ++node)
    {
        if (p < P && ports[p] == node)
            ++p;
        else
            inner[k++] = node;
    }
    for (int i = 0; i < q; ++i)
    {
        double sum = 0.0;
        for (int j = 0; j < q; ++j)
            sum += red.innerInverse[i * q + j] * b[inner[j]];
        w[i] = sum;
    }
    for (int p = 0; p < P; ++p)
    {
        double sum = 0.0;
        for (int j = 0; j < q; ++j)
            sum += red.portRows[p * q + j] * w[j];
        r[p] = b[ports[p]] - sum;
    }
}

template <int N, int P, typename T>
void recoverInner(const PortReduction<N, P, T>& red, const T* w, const T* vPort, T* vInner)
{
    constexpr int q = N - P;
    for (int i = 0; i < q; ++i)
    {
        T sum = 0.0;
        for (int p = 0; p < P; ++p)
            sum += red.X[i * P + p] * vPort[p];
        vInner[i] = w[i] - sum;
    }
}
