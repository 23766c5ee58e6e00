/*
 * Checks the real FFT in TRDFT against a direct evaluation of the packed spectrum and against
 * identities: round trip, impulses and circular convolution through the packed products. The
 * parameterized tests run once per engine, so both engines are held to one layout, sign and
 * scaling. A transform works in place on data: each test sets the size, fills data, then calls
 * transform(1) for the spectrum and transform(-1) to go back. Whatever is needed after the next
 * transform therefore has to be copied out first.
 */
#include "oversampling/TRDFT.h"
#include "oversampling/PackedMultiply.h"

#include "RandomSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;

// Direct evaluation of the packed half spectrum from its definition.
std::vector<double> packedDft(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<double> out(n);
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        double re = 0.0, im = 0.0;
        for (std::size_t j = 0; j < n; ++j)
        {
            // Angles repeat every n steps, so reducing j * k first keeps the argument below 2 pi
            // and spares cos and sin the rounding of huge multiples of pi. With n = 8, j = 7, k =
            // 4: 28 % 8 = 4, an angle of pi.
            const double a = 2.0 * pi * static_cast<double>((j * k) % n) / static_cast<double>(n);
            re += x[j] * std::cos(a);
            im += x[j] * std::sin(a);
        }
        // For real input the sine sums at k = 0 and k = n / 2 vanish, so those bins need one slot
        // each and the Nyquist value takes index 1. For n = 8 the order is re0, re4, re1, im1,
        // re2, im2, re3, im3.
        if (k == 0)
            out[0] = re;
        else if (k == n / 2)
            out[1] = re;
        else
        {
            out[2 * k] = re;
            out[2 * k + 1] = im;
        }
    }
    return out;
}

class TRDFTEngines : public ::testing::TestWithParam<FftEngine>
{
};

// Test names must be unique within the suite, and any engine other than fftw is called radixTwo
// here, so a third engine needs its own branch.
std::string engineName(const ::testing::TestParamInfo<FftEngine>& info)
{
    return info.param == FftEngine::fftw ? "fftw" : "radixTwo";
}
} // namespace

TEST_P(TRDFTEngines, inverseOfForwardReturnsTheInputForEveryPowerOfTwoUpTo65536)
{
    TRDFT fft(GetParam());
    for (std::uint32_t n = 2; n <= 65536; n *= 2)
    {
        const std::vector<double> x = randomSignal(n, n);
        fft.setSize(n);
        std::copy(x.begin(), x.end(), fft.data.begin());
        fft.transform(1);
        // No division by n follows, so the inverse has to include the 1 / n scaling itself.
        fft.transform(-1);
        double worst = 0.0;
        for (std::uint32_t j = 0; j < n; ++j)
            worst = std::max(worst, std::fabs(fft.data[j] - x[j]));
        // Rounding grows like log2(n) * eps on unit-sized samples; 1e-12 leaves ample room.
        EXPECT_LT(worst, 1e-12) << "n = " << n;
    }
}

TEST_P(TRDFTEngines, forwardMatchesTheDefinitionWithPositiveSinesAndPackedNyquist)
{
    TRDFT fft(GetParam());
    for (std::uint32_t n : {2u, 4u, 8u, 16u, 64u, 256u})
    {
        const std::vector<double> x = randomSignal(n, 7 * n);
        const std::vector<double> expected = packedDft(x);
        fft.setSize(n);
        std::copy(x.begin(), x.end(), fft.data.begin());
        fft.transform(1);
        for (std::uint32_t i = 0; i < n; ++i)
            EXPECT_NEAR(fft.data[i], expected[i], 1e-12)
                << "n = " << n << ", index " << i; // rounding of O(n) sums
    }
}

TEST_P(TRDFTEngines, impulsesTransformToFlatAndToRotatingSpectra)
{
    const std::uint32_t n = 32;
    TRDFT fft(GetParam());
    fft.setSize(n);

    fft.data.clear();
    fft.data[0] = 1.0;
    fft.transform(1);
    EXPECT_DOUBLE_EQ(fft.data[0], 1.0);
    EXPECT_DOUBLE_EQ(fft.data[1], 1.0);
    for (std::uint32_t k = 1; k < n / 2; ++k)
    {
        EXPECT_NEAR(fft.data[2 * k], 1.0, 1e-15); // exact up to twiddle rounding
        EXPECT_NEAR(fft.data[2 * k + 1], 0.0, 1e-15);
    }

    // data still holds the previous spectrum; clearing must zero it yet keep its n entries,
    // because the next line writes by index.
    fft.data.clear();
    fft.data[1] = 1.0;
    fft.transform(1);
    EXPECT_NEAR(fft.data[0], 1.0, 1e-15);
    // A one-sample delay turns bin k by 2 pi k / n, so Nyquist gets cos(pi) = -1. At k = 8 of 32
    // the pair is (0, 1), which pins the positive sine sign.
    EXPECT_NEAR(fft.data[1], -1.0, 1e-15);
    for (std::uint32_t k = 1; k < n / 2; ++k)
    {
        EXPECT_NEAR(fft.data[2 * k], std::cos(2.0 * pi * k / n), 1e-15);
        EXPECT_NEAR(fft.data[2 * k + 1], std::sin(2.0 * pi * k / n), 1e-15);
    }
}

TEST_P(TRDFTEngines, inverseOfPackedProductsIsTheCircularConvolution)
{
    const std::uint32_t n = 128;
    const std::vector<double> a = randomSignal(n, 1), b = randomSignal(n, 2), c = randomSignal(n, 3);
    TRDFT fft(GetParam());
    fft.setSize(n);
    auto spectrum = [&](const std::vector<double>& x)
    {
        std::copy(x.begin(), x.end(), fft.data.begin());
        fft.transform(1);
        // Returns a copy, as the next call overwrites fft.data.
        return std::vector<double>(fft.data.begin(), fft.data.end());
    };
    const std::vector<double> sa = spectrum(a), sb = spectrum(b), sc = spectrum(c);

    // a (*) b, then a (*) b + c (*) c accumulated on top
    packedMultiply(sa.data(), sb.data(), fft.data.data(), n / 2);
    fft.transform(-1);
    const std::vector<double> ab(fft.data.begin(), fft.data.end());
    // The inverse left time samples in data, so the first product is written afresh before the
    // second is added to it. The count n / 2 is in pairs: 64 for 128 doubles.
    packedMultiply(sa.data(), sb.data(), fft.data.data(), n / 2);
    packedMultiplyAccumulate(sc.data(), sc.data(), fft.data.data(), n / 2);
    fft.transform(-1);

    for (std::uint32_t j = 0; j < n; ++j)
    {
        double direct = 0.0, square = 0.0;
        for (std::uint32_t i = 0; i < n; ++i)
        {
            // Adding n first keeps the unsigned index from passing below zero: j = 2, i = 5 gives
            // 125.
            direct += a[i] * b[(j + n - i) % n];
            square += c[i] * c[(j + n - i) % n];
        }
        EXPECT_NEAR(ab[j], direct, 1e-12); // 128-term sums of unit products
        EXPECT_NEAR(fft.data[j], direct + square, 1e-12);
    }
}

TEST_P(TRDFTEngines, setSizeToAnotherSizeRebuildsTablesAndKeepsTheData)
{
    TRDFT fft(GetParam());
    fft.setSize(1024);
    fft.data.clear();
    fft.data[3] = 0.5;
    fft.transform(1);

    for (std::uint32_t n : {64u, 4096u, 8u})
    {
        // Passing through 64 each time covers a resize to the same size, then a growth, then a
        // shrink.
        fft.setSize(64);
        fft.data[0] = 0.25; // kept across the resize
        fft.setSize(n);
        ASSERT_EQ(fft.size, n);
        ASSERT_EQ(fft.data.size(), n);
        EXPECT_EQ(fft.data[0], 0.25);
        const std::vector<double> x = randomSignal(n, n + 11);
        const std::vector<double> expected = packedDft(x);
        std::copy(x.begin(), x.end(), fft.data.begin());
        fft.transform(1);
        for (std::uint32_t i = 0; i < n; ++i)
            ASSERT_NEAR(fft.data[i], expected[i], 1e-10) << "n = " << n; // O(n) sums at n = 4096
    }
}

TEST(TRDFTResize, growingZeroesTheNewEntries)
{
    TRDFT fft;
    fft.setSize(8);
    for (std::uint32_t i = 0; i < 8; ++i)
        fft.data[i] = 1.0 + i;
    // Entries 4 to 7 held 5 to 8 before the shrink; growing again must give zeros there, not those
    // old values.
    fft.setSize(4);
    fft.setSize(16);
    for (std::uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(fft.data[i], 1.0 + i);
    for (std::uint32_t i = 4; i < 16; ++i)
        EXPECT_EQ(fft.data[i], 0.0);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, TRDFTEngines, ::testing::Values(FftEngine::radixTwo, FftEngine::fftw),
                         engineName);
