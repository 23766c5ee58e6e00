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
template <int N, int P>
struct PortReduction
{
    static constexpr int ports = P;
    static constexpr int inner = N - P;
    double S[P * P];                   // M[P][P] - portRows * X
    double portRows[P * (N - P)];      // M[P][I]
    double X[(N - P) * P];             // innerInverse * M[I][P]
    double innerInverse[(N - P) * (N - P)];
};

// Port sets: {0, n-1} for n = 3..7, {0..4} for n = 12.
void reduceToPorts(const double* m, int n, const int* ports, int numPorts, double* S, double* portRows, double* X,
                   double* innerInverse);

template <int N, int P>
void reduceToPorts(const double* m, const int (&ports)[P], PortReduction<N, P>& out)
{
    reduceToPorts(m, N, ports, P, out.S, out.portRows, out.X, out.innerInverse);
}

// Backward-Euler companion form: A = G + k*C, H = -k*C; with k == 0 (n > 2)
// A = G with empty diagonals regularised to 1e-12 and H = 0.
void buildCompanion(const double* G, const double* C, double k, int n, double* A, double* H);

// Two-port per-sample steps: w = innerInverse * b[I]; r = b[P] - portRows * w.
template <int N>
void reduceRhs(const PortReduction<N, 2>& red, const double* b, double* w, double* r);

// vInner = w - X * vPort.
template <int N>
void recoverInner(const PortReduction<N, 2>& red, const double* w, const double* vPort, double* vInner);
