/*
 * Checks the small dense-matrix kernels against hand-worked values, algebraic identities and an
 * independent solver. Random systems come from randomDominant with fixed seeds, so a failure can
 * be reproduced from its seed. The larger checks follow the path a solve takes: reduce the matrix
 * to its ports, reduce the right-hand side, solve for the ports, then recover the inner nodes and
 * compare with denseSolve on the untouched system. Matrices are row-major, element (i, j) at i *
 * stride + j.
 */
#include "models/MatrixKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using Matrix = std::vector<double>;

// Strictly diagonally dominant with random signs off the diagonal: invertible
// without pivoting and well conditioned, like a nodal matrix with ground paths.
Matrix randomDominant(int n, int stride, std::mt19937& rng)
{
    std::uniform_real_distribution<double> offDiagonal(-1.0, 1.0);
    // The buffer is stride by stride; anything outside the leading n by n block stays zero.
    Matrix m(static_cast<size_t>(stride * stride), 0.0);
    for (int i = 0; i < n; ++i)
    {
        double rowSum = 0.0;
        for (int j = 0; j < n; ++j)
            if (i != j)
            {
                m[static_cast<size_t>(i * stride + j)] = offDiagonal(rng);
                rowSum += std::fabs(m[static_cast<size_t>(i * stride + j)]);
            }
        // The diagonal exceeds the row's absolute sum by 0.5 to 1.5, which makes dominance strict.
        // Off-diagonals 0.4 and -0.7 sum to 1.1, so the diagonal lands between 1.6 and 2.6.
        m[static_cast<size_t>(i * stride + i)] = rowSum + 0.5 + std::fabs(offDiagonal(rng));
    }
    return m;
}

// Plain dense solve with partial pivoting, the independent reference.
std::vector<double> denseSolve(Matrix a, std::vector<double> b, int n)
{
    // Both arguments are copies, so elimination can overwrite them while the caller keeps the
    // original system.
    for (int k = 0; k < n; ++k)
    {
        int pivot = k;
        for (int i = k + 1; i < n; ++i)
            if (std::fabs(a[static_cast<size_t>(i * n + k)]) >
                std::fabs(a[static_cast<size_t>(pivot * n + k)]))
                pivot = i;
        // Swapping whole rows, with b in step, keeps each equation intact. When pivot equals k the
        // swap changes nothing.
        for (int j = 0; j < n; ++j)
            std::swap(a[static_cast<size_t>(k * n + j)], a[static_cast<size_t>(pivot * n + j)]);
        std::swap(b[static_cast<size_t>(k)], b[static_cast<size_t>(pivot)]);
        for (int i = k + 1; i < n; ++i)
        {
            // The factor is taken before the inner loop, whose first pass (j = k) overwrites the
            // entry it comes from. The matrix must be invertible, or the pivot here is zero.
            const double f = a[static_cast<size_t>(i * n + k)] / a[static_cast<size_t>(k * n + k)];
            for (int j = k; j < n; ++j)
                a[static_cast<size_t>(i * n + j)] -= f * a[static_cast<size_t>(k * n + j)];
            b[static_cast<size_t>(i)] -= f * b[static_cast<size_t>(k)];
        }
    }
    std::vector<double> x(static_cast<size_t>(n));
    // Runs from the last row up, because row i needs every x[j] with j > i.
    for (int i = n - 1; i >= 0; --i)
    {
        double sum = b[static_cast<size_t>(i)];
        for (int j = i + 1; j < n; ++j)
            sum -= a[static_cast<size_t>(i * n + j)] * x[static_cast<size_t>(j)];
        x[static_cast<size_t>(i)] = sum / a[static_cast<size_t>(i * n + i)];
    }
    return x;
}

// Well-conditioned matrices of size <= 12: results agree to a few hundred ulps.
constexpr double kernelTolerance = 1e-12;

TEST(MatrixKernels, regularizeDiagonalReplacesOnlyZeroEntriesIncludingNegativeZero)
{
    // Diagonal entries 4 and 8 hold -0.0 and 0.0, which compare equal, so both must be filled. The
    // zero at m[1] is off the diagonal and must stay.
    double m[9] = {1.0, 0.0, 0.0, 0.0, -0.0, 0.0, 0.0, 0.0, 0.0};
    EXPECT_TRUE(regularizeDiagonal(m, 3, 3, 1e-12));
    EXPECT_EQ(m[0], 1.0);
    EXPECT_EQ(m[4], 1e-12);
    EXPECT_EQ(m[8], 1e-12);
    EXPECT_EQ(m[1], 0.0);

    // NaN does not compare equal to zero, so it is left in place and the call reports that nothing
    // was replaced.
    double full[4] = {2.0, 0.0, 0.0, NAN};
    EXPECT_FALSE(regularizeDiagonal(full, 2, 2, 1e-12));
    EXPECT_EQ(full[0], 2.0);
    EXPECT_TRUE(std::isnan(full[3]));
}

TEST(MatrixKernels, transposeIntoHonoursBothStrides)
{
    // The 99s are padding that a source stride of 3 must skip. Element (0, 1) = 2 moves to (1, 0),
    // which is index 4 with a destination stride of 4.
    const double src[2 * 3] = {1, 2, 99, 3, 4, 99};
    double dst[2 * 4] = {};
    transposeInto(src, dst, 2, 3, 4);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[1], 3);
    EXPECT_EQ(dst[4], 2);
    EXPECT_EQ(dst[5], 4);
}

TEST(MatrixKernels, croutFactorsMultiplyBackToTheMatrix)
{
    std::mt19937 rng(7);
    const int n = 5;
    const Matrix m = randomDominant(n, n, rng);
    Matrix f = m;
    croutFactor(f.data(), n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            // Rebuilds L times U from the packed result: L below the diagonal, the reciprocal of
            // L's pivot on it, and U above with an implied unit diagonal. A stored 0.25 therefore
            // stands for a pivot of 4.
            double sum = 0.0;
            for (int k = 0; k <= std::min(i, j); ++k)
            {
                const double l =
                    (k == i) ? 1.0 / f[static_cast<size_t>(i * n + i)] : f[static_cast<size_t>(i * n + k)];
                const double u = (k == j) ? 1.0 : f[static_cast<size_t>(k * n + j)];
                sum += l * u;
            }
            EXPECT_NEAR(sum, m[static_cast<size_t>(i * n + j)], kernelTolerance) << i << "," << j;
        }
}

TEST(MatrixKernels, invertBlockOfIdentityAndDiagonalIsExact)
{
    double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // Powers of two have exact reciprocals, so these results can be compared without a tolerance.
    double diagonal[9] = {2, 0, 0, 0, -4, 0, 0, 0, 0.5};
    double inv[9];
    invertBlock(identity, 3, 3, inv);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(inv[i], identity[i]);
    invertBlock(diagonal, 3, 3, inv);
    EXPECT_EQ(inv[0], 0.5);
    EXPECT_EQ(inv[4], -0.25);
    EXPECT_EQ(inv[8], 2.0);
    EXPECT_EQ(inv[1], 0.0);
}

// The inner blocks the models invert: (n, parent stride).
struct BlockCase
{
    int n;
    int stride;
};

class InvertBlockSizes : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(InvertBlockSizes, inverseOfInnerBlockTimesBlockIsIdentity)
{
    const auto [n, stride] = GetParam();
    std::mt19937 rng(static_cast<unsigned>(n * 31 + stride));
    // Dominance of the whole parent carries over to the inner block, since dropping columns only
    // lowers a row's off-diagonal sum.
    const Matrix parent = randomDominant(stride, stride, rng);
    const double* block = parent.data() + stride + 1; // element (1, 1)
    Matrix inv(static_cast<size_t>(n * n));
    invertBlock(block, stride, n, inv.data());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            double sum = 0.0;
            // The block is still read with the parent's stride, while the inverse is packed n by
            // n.
            for (int k = 0; k < n; ++k)
                sum += block[i * stride + k] * inv[static_cast<size_t>(k * n + j)];
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, kernelTolerance) << i << "," << j;
        }
}

// The block starts at (1, 1), so n + 1 must not exceed stride: {5, 7} covers rows and columns 1 to
// 5 of a 7 by 7 parent.
INSTANTIATE_TEST_SUITE_P(MatrixKernels, InvertBlockSizes,
                         ::testing::Values(BlockCase{3, 5}, BlockCase{4, 6}, BlockCase{5, 7},
                                           BlockCase{7, 12}));

TEST(MatrixKernels, reduceToPortsWithOneInnerNodeIsTheScalarSchurComplement)
{
    const double m[9] = {3.0, -1.0, -0.5, -0.75, 2.0, -0.25, -0.5, -1.5, 4.0};
    PortReduction<3, 2> red{};
    // Nodes 0 and 2 are ports and node 1 is inner, with pivot 2. X[0] is -0.75 / 2 = -0.375, and
    // S[0] is 3 - (-1)(-0.375) = 2.625.
    reduceToPorts<3, 2>(m, {0, 2}, red);
    EXPECT_DOUBLE_EQ(red.innerInverse[0], 0.5);
    EXPECT_DOUBLE_EQ(red.X[0], m[3] / 2);
    EXPECT_DOUBLE_EQ(red.X[1], m[5] / 2);
    EXPECT_DOUBLE_EQ(red.S[0], m[0] - m[1] * m[3] / 2);
    EXPECT_DOUBLE_EQ(red.S[3], m[8] - m[7] * m[5] / 2);
    EXPECT_DOUBLE_EQ(red.portRows[0], m[1]);
    EXPECT_DOUBLE_EQ(red.portRows[1], m[7]);
}

// Solves M v = b through the port reduction (reduceRhs, 2x2 port solve,
// recoverInner) and compares with the dense solve, for every two-port size.
template <int N> void checkTwoPortSolve(unsigned seed)
{
    std::mt19937 rng(seed);
    const Matrix m = randomDominant(N, N, rng);
    std::uniform_real_distribution<double> value(-2.0, 2.0);
    std::vector<double> b(N);
    for (double& v : b)
        v = value(rng);

    PortReduction<N, 2> red{};
    // The ports are the first and last nodes, leaving 1 to N - 2 as inner nodes.
    reduceToPorts<N, 2>(m.data(), {0, N - 1}, red);
    double w[N - 2], r[2], vInner[N - 2];
    reduceRhs<N>(red, b.data(), w, r);
    // Cramer's rule on the row-major 2x2 S. The reduction of a strictly dominant matrix stays
    // strictly dominant, so det is not zero.
    const double det = red.S[0] * red.S[3] - red.S[1] * red.S[2];
    const double vPort[2] = {(r[0] * red.S[3] - red.S[1] * r[1]) / det,
                             (red.S[0] * r[1] - red.S[2] * r[0]) / det};
    // Must follow the port solve: it needs the port voltages as well as the w that reduceRhs
    // filled.
    recoverInner<N>(red, w, vPort, vInner);

    const std::vector<double> ref = denseSolve(m, b, N);
    EXPECT_NEAR(vPort[0], ref[0], kernelTolerance) << "N=" << N;
    EXPECT_NEAR(vPort[1], ref[N - 1], kernelTolerance) << "N=" << N;
    for (int i = 0; i < N - 2; ++i)
        EXPECT_NEAR(vInner[i], ref[static_cast<size_t>(1 + i)], kernelTolerance)
            << "N=" << N << " node " << i + 1;
}

TEST(MatrixKernels, twoPortReductionSolvesLikeADenseSolveForEverySizeInUse)
{
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        checkTwoPortSolve<3>(seed);
        checkTwoPortSolve<4>(seed);
        checkTwoPortSolve<5>(seed);
        checkTwoPortSolve<6>(seed);
        checkTwoPortSolve<7>(seed);
    }
}

TEST(MatrixKernels, fivePortReductionOfTwelveNodesSolvesLikeADenseSolve)
{
    constexpr int ports[5] = {0, 1, 2, 3, 4};
    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        std::mt19937 rng(seed);
        const Matrix m = randomDominant(12, 12, rng);
        std::uniform_real_distribution<double> value(-2.0, 2.0);
        std::vector<double> b(12);
        for (double& v : b)
            v = value(rng);

        PortReduction<12, 5> red{};
        reduceToPorts<12, 5>(m.data(), ports, red);
        double w[7], r[5], vInner[7];
        reduceRhs<12, 5>(red, ports, b.data(), w, r);
        // The 5x5 port system goes to the reference solver, so this test exercises the reduction
        // and recovery steps, not a port solver.
        const std::vector<double> vPort =
            denseSolve(Matrix(red.S, red.S + 25), std::vector<double>(r, r + 5), 5);
        recoverInner<12, 5>(red, w, vPort.data(), vInner);

        const std::vector<double> ref = denseSolve(m, b, 12);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(vPort[static_cast<size_t>(i)], ref[static_cast<size_t>(i)], kernelTolerance);
        // Inner index i is node 5 + i, because the five ports come first.
        for (int i = 0; i < 7; ++i)
            EXPECT_NEAR(vInner[i], ref[static_cast<size_t>(5 + i)], kernelTolerance);
    }
}

TEST(MatrixKernels, buildCompanionDiscretisesCapacitorsAndRegularisesTheDcForm)
{
    // Node 1 connects only through a capacitor.
    const double G[9] = {1e-3, 0, 0, 0, 0, 0, 0, 0, 2e-3};
    const double C[9] = {1e-6, -1e-6, 0, -1e-6, 1e-6, 0, 0, 0, 0};
    double A[9], H[9];

    // With these values A[0] is 0.001 + 48000 * 1e-6 = 0.049, and H[1] is +0.048.
    buildCompanion(G, C, 48000.0, 3, A, H);
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_DOUBLE_EQ(A[i], G[i] + 48000.0 * C[i]);
        EXPECT_DOUBLE_EQ(H[i], -48000.0 * C[i]);
    }

    // At rate 0 the capacitor drops out and node 1 has an all-zero row. The 1e-12 on its diagonal
    // keeps the matrix invertible, while the nonzero diagonals stay exactly as given.
    buildCompanion(G, C, 0.0, 3, A, H);
    EXPECT_EQ(A[0], 1e-3);
    EXPECT_EQ(A[4], 1e-12);
    EXPECT_EQ(A[8], 2e-3);
    // Multiplying by a zero rate can give -0.0, which this comparison accepts as zero.
    for (double h : H)
        EXPECT_EQ(h, 0.0);

    // Two nodes use the plain rule even at DC: no regularisation.
    const double G2[4] = {1.0, 0.0, 0.0, 0.0};
    const double C2[4] = {0.0, 0.0, 0.0, 1e-6};
    double A2[4], H2[4];
    buildCompanion(G2, C2, 0.0, 2, A2, H2);
    EXPECT_EQ(A2[3], 0.0);
}
} // namespace
