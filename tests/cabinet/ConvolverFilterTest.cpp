/*
 * Checks how a response is split up for block convolution: its first taps stay plain time-domain
 * values and the rest become scaled spectra, one per partition of a ConvolverLayout. The tests
 * build repeatable random taps, construct a ConvolverFilter from a layout, a pointer and a length,
 * and compare what it stores with the input. They also pin down the treatment of short, overlong
 * and invalid responses.
 */
#include "cabinet/ConvolverFilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;

std::vector<float> randomTaps(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    std::vector<float> h(static_cast<std::size_t>(n));
    for (float& v : h)
        v = dist(rng);
    return h;
}

// Every stored partition spectrum is the 2P-point DFT (negative exponent) of
// its P taps zero-padded, divided by 2P, computed here term by term in double.
TEST(ConvolverFilter, partitionSpectraAreTheScaledTransformsOfTheirTaps)
{
    const int taps = 3000;
    const std::vector<float> h = randomTaps(taps, 1);
    const ConvolverLayout layout = ConvolverLayout::forTaps(taps);
    const ConvolverFilter filter(layout, h.data(), taps);

    for (int i = 0; i < layout.headLength(); ++i)
        EXPECT_EQ(filter.headTaps()[i], h[static_cast<std::size_t>(i)]);

    for (std::size_t l = 0; l < layout.levels().size(); ++l)
    {
        const ConvolverLevel& level = layout.levels()[l];
        const int p = level.partition;
        ASSERT_EQ(filter.partitionCount(static_cast<int>(l)), level.count);
        for (int k = 0; k < level.count; ++k)
        {
            // Bins are interleaved, real part at 2b and imaginary part at 2b + 1, for b = 0..P, so
            // DC and Nyquist have their own pairs.
            const float* s = filter.partitionSpectrum(static_cast<int>(l), k);
            const int first = level.offset + k * p;
            double worst = 0.0;
            // The direct sum costs P terms per bin, so partitions above 64 are sampled at every
            // seventh bin.
            for (int b = 0; b <= p; b += (p > 64 ? 7 : 1))
            {
                double re = 0.0, im = 0.0;
                // The last partition can run past the response: with 3000 taps it starts at tap
                // 2048 and holds 952, and stopping the sum there equals padding with zeros.
                for (int i = 0; i < p && first + i < taps; ++i)
                {
                    const double phase = -2.0 * pi * b * i / (2.0 * p);
                    re += h[static_cast<std::size_t>(first + i)] * std::cos(phase);
                    im += h[static_cast<std::size_t>(first + i)] * std::sin(phase);
                }
                worst = std::max(
                    {worst, std::abs(s[2 * b] - re / (2 * p)), std::abs(s[2 * b + 1] - im / (2 * p))});
            }
            // A float transform of P terms of size <= 1: eps * log2(2P) * sqrt(P) / (2P) with room.
            EXPECT_LE(worst, 8.0 * std::numeric_limits<float>::epsilon() * std::log2(2.0 * p) / std::sqrt(p))
                << "level " << l << " partition " << k;
        }
    }
}

// Partitions after the last non-zero tap are not stored; a response longer
// than the layout is cut to it.
TEST(ConvolverFilter, storesOnlyThePartitionsTheResponseUses)
{
    const ConvolverLayout layout = ConvolverLayout::forTaps(48000); // 128 | 128x7 1024x7 8192x5
    std::vector<float> h = randomTaps(5000, 2);
    std::fill(h.begin() + 3000, h.end(), 0.0f); // last non-zero tap 2999
    const ConvolverFilter shortOne(layout, h.data(), 5000);
    EXPECT_EQ(shortOne.length(), 5000);
    EXPECT_EQ(shortOne.partitionCount(0), 7);
    EXPECT_EQ(shortOne.partitionCount(1), 2); // taps 1024..3071
    // This level starts at tap 8192, well past the last non-zero tap.
    EXPECT_EQ(shortOne.partitionCount(2), 0);

    const std::vector<float> longOne = randomTaps(60000, 3);
    const ConvolverFilter cut(layout, longOne.data(), 60000);
    EXPECT_EQ(cut.length(), 48000);
    // Five partitions from tap 8192 end at 49152, the first boundary at or beyond 48000.
    EXPECT_EQ(cut.partitionCount(2), 5);

    const std::vector<float> headOnly = randomTaps(20, 4);
    const ConvolverFilter tiny(layout, headOnly.data(), 20);
    for (int i = 0; i < layout.headLength(); ++i)
        EXPECT_EQ(tiny.headTaps()[i], i < 20 ? headOnly[static_cast<std::size_t>(i)] : 0.0f);
    for (std::size_t l = 0; l < layout.levels().size(); ++l)
        EXPECT_EQ(tiny.partitionCount(static_cast<int>(l)), 0);
}

TEST(ConvolverFilter, nonFiniteTapsAndNegativeLengthsAreRejected)
{
    const ConvolverLayout layout = ConvolverLayout::forTaps(1000);
    std::vector<float> h = randomTaps(1000, 5);
    EXPECT_THROW(ConvolverFilter(layout, h.data(), -1), std::invalid_argument);
    // Tap 700 lies behind the 128-tap head, so the check has to reach the partitioned taps too.
    h[700] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(ConvolverFilter(layout, h.data(), 1000), std::invalid_argument);
    h[700] = std::numeric_limits<float>::infinity();
    EXPECT_THROW(ConvolverFilter(layout, h.data(), 1000), std::invalid_argument);
    // The array still holds infinity at index 700, but a length of 700 covers indexes 0 to 699.
    EXPECT_NO_THROW(ConvolverFilter(layout, h.data(), 700)); // the bad tap is not kept
}
} // namespace
