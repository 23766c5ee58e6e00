#include "oversampling/DirectHead.h"

#include "RandomSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Both compilations of the kernels that this processor runs.
std::vector<HeadKernels> kernelSets()
{
    std::vector<HeadKernels> sets{headKernels(false)};
    if (wideHeadKernelsSupported())
        sets.push_back(headKernels(true));
    return sets;
}

// Sums of up to 512 products of unit-size values in another order: a few
// hundred roundings of 1.1e-16 each.
const double tolerance = 1e-13;

// Lengths around the unrolled widths (8, 16, 32) and the resampler's head
// lengths (64 at the shortest hop, 100, 256), with remainders.
const std::uint64_t lengths[] = {1, 7, 8, 9, 31, 33, 64, 100, 255, 256};

TEST(DirectHead, dotProductsEqualThePlainSum)
{
    for (const HeadKernels& kernels : kernelSets())
        for (std::uint64_t n : lengths)
        {
            const std::vector<double> a = randomSignal(n, 21), b = randomSignal(n, 22);
            double plain = 0.0;
            for (std::uint64_t i = 0; i < n; ++i)
                plain += a[i] * b[i];
            EXPECT_NEAR(kernels.dot(a.data(), b.data(), n), plain, tolerance) << "n = " << n;
        }
}

// Branch counts that take every group width of both compilations (16, 8,
// 4, 2, 1) alone and in combination.
TEST(DirectHead, interleavedHeadsEqualEachBranchsOwnConvolution)
{
    for (const HeadKernels& kernels : kernelSets())
        for (std::uint64_t branches : {1u, 2u, 3u, 4u, 5u, 8u, 15u, 16u, 31u, 64u})
            for (std::uint64_t length : lengths)
            {
                const std::vector<double> taps = randomSignal(branches * length, 23);
                const std::vector<double> history = randomSignal(length + 3, 24);
                const double* newest = history.data() + length + 2;
                std::vector<double> y(branches + 1, 7.0); // one past the end must stay untouched
                kernels.heads(taps.data(), branches, newest, length, y.data());
                for (std::uint64_t b = 0; b < branches; ++b)
                {
                    double plain = 0.0;
                    for (std::uint64_t k = 0; k < length; ++k)
                        plain += taps[k * branches + b] * newest[-static_cast<std::int64_t>(k)];
                    EXPECT_NEAR(y[b], plain, tolerance)
                        << "branches " << branches << ", length " << length << ", branch " << b;
                }
                EXPECT_EQ(y[branches], 7.0);
            }
}
} // namespace
