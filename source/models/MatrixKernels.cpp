/*
 * Dense kernels on small row-major matrices that turn a network into the matrices its section
 * solves. buildCompanion folds the capacitors into a conductance matrix A and a history matrix H;
 * reduceToPorts then eliminates the inner nodes of such a matrix, going through invertBlock and
 * croutFactor when there are more than two. The routines keep no state and write to the caller's
 * arrays, with stack scratch space bounded by maxKernelSize.
 */
#include "MatrixKernels.h"

// Only a diagonal entry that is exactly zero is replaced; the result tells whether any was.
bool regularizeDiagonal(double* m, int n, int stride, double value)
{
    bool replaced = false;
    for (int i = 0; i < n; ++i)
    {
        double& d = m[i * (stride + 1)];
        if (d == 0.0)
        {
            d = value;
            replaced = true;
        }
    }
    return replaced;
}

void transposeInto(const double* src, double* dst, int n, int srcStride, int dstStride)
{
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            dst[j * dstStride + i] = src[i * srcStride + j];
}

// Factors a in place as L * U without pivoting, so no pivot may become zero. L lies on and below
// the diagonal with its pivots stored as reciprocals; U lies above it with an implied unit
// diagonal. For {4, 2; 2, 3} the result is {0.25, 0.5; 2, 0.5}.
void croutFactor(double* a, int n, int stride)
{
    for (int k = 0; k < n - 1; ++k)
    {
        const double p = 1.0 / a[k * stride + k];
        a[k * stride + k] = p;
        for (int j = k + 1; j < n; ++j)
            a[k * stride + j] *= p;
        for (int i = k + 1; i < n; ++i)
        {
            const double lik = a[i * stride + k];
            for (int j = k + 1; j < n; ++j)
                a[i * stride + j] -= a[k * stride + j] * lik;
        }
    }
    a[(n - 1) * stride + (n - 1)] = 1.0 / a[(n - 1) * stride + (n - 1)];
}

void invertBlock(const double* src, int stride, int n, double* dst)
{
    double a[maxKernelSize * maxKernelSize];
    double b[maxKernelSize * maxKernelSize];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i * n + j] = src[i * stride + j];
    croutFactor(a, n, n);

    double y[maxKernelSize];
    for (int c = 0; c < n; ++c)
    {
        // Forward with L (reciprocal pivots on the diagonal), then back with unit-diagonal U.
        for (int j = 0; j < n; ++j)
        {
            double sum = (j == c) ? 1.0 : 0.0;
            for (int m = 0; m < j; ++m)
                sum -= a[j * n + m] * y[m];
            y[j] = sum * a[j * n + j];
        }
        // Each solution is written as a row of b, so the closing transpose makes them the columns
        // of the inverse.
        double* x = b + c * n;
        x[n - 1] = y[n - 1];
        for (int j = n - 2; j >= 0; --j)
        {
            double sum = y[j];
            for (int m = j + 1; m < n; ++m)
                sum -= a[j * n + m] * x[m];
            x[j] = sum;
        }
    }
    transposeInto(b, dst, n, n, n);
}

// S = Mpp - Mpi * inverse(Mii) * Mip, with p the ports and i the inner nodes. Two 1 S conductances
// in series with ports 0 and 2 give an inner diagonal of 2, X = {-0.5, -0.5} and an off-diagonal S
// of 0 - 0.5 = -0.5.
void reduceToPorts(const double* m, int n, const int* ports, int numPorts, double* S, double* portRows,
                   double* X, double* innerInverse)
{
    const int p = numPorts;
    const int q = n - p;
    int inner[maxKernelSize];
    for (int node = 0, k = 0, pi = 0; node < n; ++node)
    {
        // Each node is compared with the next port only, so ports must be in ascending order.
        if (pi < p && ports[pi] == node)
            ++pi;
        else
            inner[k++] = node;
    }
    auto at = [m, n](int i, int j) { return m[i * n + j]; };

    if (q == 1)
    {
        innerInverse[0] = 1.0 / at(inner[0], inner[0]);
    }
    else if (q == 2)
    {
        // Cofactor inverse of the 2x2 inner block.
        const double m11 = at(inner[0], inner[0]), m12 = at(inner[0], inner[1]);
        const double m21 = at(inner[1], inner[0]), m22 = at(inner[1], inner[1]);
        const double d = m11 * m22 - m21 * m12;
        innerInverse[0] = m22 / d;
        innerInverse[1] = -m12 / d;
        innerInverse[2] = -m21 / d;
        innerInverse[3] = m11 / d;
    }
    else if (q > 2)
    {
        // The inner nodes of every port set in use are contiguous; gather anyway
        // so that any ascending port set works.
        double block[maxKernelSize * maxKernelSize];
        for (int i = 0; i < q; ++i)
            for (int j = 0; j < q; ++j)
                block[i * q + j] = at(inner[i], inner[j]);
        invertBlock(block, q, q, innerInverse);
    }

    for (int i = 0; i < q; ++i)
        for (int c = 0; c < p; ++c)
        {
            double sum = 0.0;
            for (int k = 0; k < q; ++k)
                sum += innerInverse[i * q + k] * at(inner[k], ports[c]);
            X[i * p + c] = sum;
        }

    for (int r = 0; r < p; ++r)
        for (int k = 0; k < q; ++k)
            portRows[r * q + k] = at(ports[r], inner[k]);

    for (int r = 0; r < p; ++r)
        for (int c = 0; c < p; ++c)
        {
            double sum = 0.0;
            for (int k = 0; k < q; ++k)
                sum += portRows[r * q + k] * X[k * p + c];
            S[r * p + c] = at(ports[r], ports[c]) - sum;
        }
}

void buildCompanion(const double* G, const double* C, double k, int n, double* A, double* H)
{
    const int count = n * n;
    // Up to two nodes take this path at k = 0 too, which leaves a zero diagonal as it is.
    if (k != 0.0 || n <= 2)
    {
        for (int i = 0; i < count; ++i)
        {
            A[i] = G[i] + k * C[i];
            H[i] = -k * C[i];
        }
        return;
    }
    // DC form: capacitors open; a node reached only through capacitors keeps
    // a tiny conductance to ground so that the matrix stays invertible.
    for (int i = 0; i < count; ++i)
    {
        A[i] = G[i];
        H[i] = 0.0;
    }
    regularizeDiagonal(A, n, n, 1e-12);
}
