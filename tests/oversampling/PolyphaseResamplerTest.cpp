#include "oversampling/PolyphaseResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;

PolyphaseResampler makeResampler(std::uint64_t rate, std::uint64_t up, std::uint64_t down,
                                 std::uint64_t channels, std::uint64_t blockSize)
{
    PolyphaseResampler r;
    designResampler(r.design, rate, up, down, FilterSpec{});
    r.prepare(channels, blockSize);
    return r;
}

// h[j + kB] = branch j tap k
std::vector<double> fullFilter(const ResamplerDesign& d)
{
    const std::size_t b = d.branches.size();
    std::vector<double> h(b * d.branches[0].taps.size());
    for (std::size_t j = 0; j < b; ++j)
        for (std::size_t k = 0; k < d.branches[j].taps.size(); ++k)
            h[j + k * b] = d.branches[j].taps[k];
    return h;
}

// Direct form of the same rate change: zero-stuff by L, filter with h, keep every M-th.
std::vector<double> directResample(const std::vector<double>& x, const std::vector<double>& h, std::size_t l,
                                   std::size_t m)
{
    std::vector<double> y(x.size() * l / m);
    for (std::size_t n = 0; n < y.size(); ++n)
    {
        const std::size_t t = n * m; // position at the high rate
        double sum = 0.0;
        for (std::size_t i = t % l; i < h.size() && i <= t; i += l)
            sum += h[i] * x[(t - i) / l];
        y[n] = sum;
    }
    return y;
}

struct StreamCase
{
    const char* name;
    std::uint64_t rate, up, down, blockSize;
    std::vector<std::uint64_t> counts; // samples supplied per call; shorter ones are zero-filled
};

void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResamplerStreams : public ::testing::TestWithParam<StreamCase>
{
};
} // namespace

TEST(PolyphaseResampler, block512AtFactor8UsesSinglePartitionsOf1024PointTransforms)
{
    PolyphaseResampler up = makeResampler(48000, 8, 1, 2, 512);
    EXPECT_EQ(up.outputBlockSize, 4096u);
    EXPECT_EQ(up.fft.size, 1024u);
    for (const ResamplerBranch& b : up.design.branches)
    {
        EXPECT_EQ(b.partitionLength, 512u);
        EXPECT_EQ(b.fftSize, 1024u);
        EXPECT_EQ(b.partitionCount, 1u);
    }
    ASSERT_EQ(up.channels.size(), 2u);
    EXPECT_EQ(up.channels[0].convolvers.size(), 1u);

    PolyphaseResampler down = makeResampler(384000, 1, 8, 2, up.outputBlockSize);
    EXPECT_EQ(down.outputBlockSize, 512u);
    EXPECT_EQ(down.fft.size, 1024u);
    EXPECT_EQ(down.design.branches[0].partitionCount, 1u);
    EXPECT_EQ(down.channels[1].convolvers.size(), 8u);
    EXPECT_EQ(down.channels[1].phases.size(), 8u);
}

TEST(PolyphaseResampler, block480UsesA1024PointTransformAndFourHistorySlots)
{
    PolyphaseResampler up = makeResampler(48000, 8, 1, 1, 480);
    EXPECT_EQ(up.fft.size, 1024u);
    const BranchConvolver& conv = up.channels[0].convolvers[0];
    EXPECT_EQ(conv.slotCount, 4u);
    EXPECT_EQ(conv.history.size(), 4u * 480u);
    EXPECT_EQ(up.outputBlockSize, 3840u);
}

TEST(PolyphaseResampler, buffersAreSixtyFourByteAligned)
{
    PolyphaseResampler down = makeResampler(96000, 1, 2, 2, 1000);
    auto aligned = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 64 == 0; };
    EXPECT_TRUE(aligned(down.fft.data.data()));
    EXPECT_TRUE(aligned(down.inputs[1].data()));
    EXPECT_TRUE(aligned(down.outputs[1]));
    EXPECT_TRUE(aligned(down.design.branches[1].spectra.data()));
    EXPECT_TRUE(aligned(down.channels[1].convolvers[1].spectra.data()));
    EXPECT_TRUE(aligned(down.channels[1].phases[1].data()));
}

TEST(PolyphaseResampler, impulseGivesTheFullFilterUpAndTheStrideMTapsDown)
{
    const std::uint64_t block = 256;
    PolyphaseResampler up = makeResampler(48000, 4, 1, 1, block);
    const std::vector<double> h = fullFilter(up.design);
    std::vector<double> in(block, 0.0), got;
    in[0] = 1.0;
    while (got.size() < h.size())
    {
        const double* y = up.process(0, in.data(), block);
        got.insert(got.end(), y, y + up.outputBlockSize);
        in[0] = 0.0;
    }
    for (std::size_t i = 0; i < h.size(); ++i)
        ASSERT_NEAR(got[i], h[i], 1e-13) << "tap " << i; // FFT rounding on taps of order 1

    const std::uint64_t m = 4;
    PolyphaseResampler down = makeResampler(192000, 1, m, 1, block);
    const std::vector<double> g = fullFilter(down.design);
    in.assign(block, 0.0);
    in[0] = 1.0;
    got.clear();
    while (got.size() < g.size() / m)
    {
        const double* y = down.process(0, in.data(), block);
        got.insert(got.end(), y, y + down.outputBlockSize);
        in[0] = 0.0;
    }
    for (std::size_t k = 0; k < g.size() / m; ++k)
        ASSERT_NEAR(got[k], g[k * m], 1e-13) << "output " << k;
}

TEST_P(ResamplerStreams, blockwiseOutputEqualsTheDirectPolyphaseFilterOfTheZeroFilledStream)
{
    const StreamCase& c = GetParam();
    PolyphaseResampler r = makeResampler(c.rate, c.up, c.down, 2, c.blockSize);
    const std::vector<double> h = fullFilter(r.design);

    std::mt19937 rng(5);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> stream; // what the resampler hears: every call advances by a full block
    std::vector<double> got;
    for (std::uint64_t count : c.counts)
    {
        std::vector<double> block(c.blockSize, 0.0);
        for (std::uint64_t i = 0; i < count; ++i)
            block[i] = dist(rng);
        stream.insert(stream.end(), block.begin(), block.end());
        const double* y = r.process(1, block.data(), count);
        got.insert(got.end(), y, y + r.outputBlockSize);
    }

    const std::vector<double> expected = directResample(stream, h, c.up, c.down);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_NEAR(got[i], expected[i], 1e-12) << "output " << i; // FFT rounding, sums of ~256 unit terms
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ResamplerStreams,
    ::testing::Values(StreamCase{"up8Block512", 48000, 8, 1, 512, {512, 512, 512}},
                      // 480 does not divide the 1024-point frame; short calls insert zeros
                      StreamCase{"up3Block480ShortCalls", 44100, 3, 1, 480, {480, 443, 480, 1, 480, 480}},
                      // block 64: four partitions per branch
                      StreamCase{"up2Block64", 48000, 2, 1, 64, {64, 64, 64, 64, 64, 64, 64, 64, 64}},
                      StreamCase{"down8Block4096", 384000, 1, 8, 4096, {4096, 4096, 4096}},
                      // carries cross every border; 128-sample output blocks, two partitions per branch
                      StreamCase{
                          "down2Block256ShortCalls", 96000, 1, 2, 256, {256, 200, 256, 256, 7, 256, 256}},
                      // 3 does not divide the 1024 taps (padded branches), outLen = ceil(640 / 3) = 214
                      StreamCase{"down3Block642", 144000, 1, 3, 642, {642, 642, 642, 642}}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(PolyphaseResampler, upThenDownReturnsTheSignalDelayedWithinTheRipple)
{
    const std::uint64_t rate = 48000, factor = 8, block = 512;
    PolyphaseResampler up = makeResampler(rate, factor, 1, 1, block);
    PolyphaseResampler down = makeResampler(rate * factor, 1, factor, 1, up.outputBlockSize);

    const double f = 1000.0, w = 2.0 * pi * f / static_cast<double>(rate);
    std::vector<double> in(block), out;
    std::size_t n = 0;
    for (int b = 0; b < 12; ++b)
    {
        for (std::uint64_t i = 0; i < block; ++i, ++n)
            in[i] = std::sin(w * static_cast<double>(n));
        const double* hi = up.process(0, in.data(), block);
        const double* y = down.process(0, hi, up.outputBlockSize);
        out.insert(out.end(), y, y + block);
    }

    // Least-squares fit a sin + b cos over the settled part.
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t i = 2048; i < out.size(); ++i)
    {
        const double s = std::sin(w * i), c = std::cos(w * i);
        ss += s * s, sc += s * c, cc += c * c, ys += out[i] * s, yc += out[i] * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det, bb = (yc * ss - ys * sc) / det;
    double residual = 0.0;
    for (std::size_t i = 2048; i < out.size(); ++i)
        residual = std::max(residual, std::fabs(out[i] - a * std::sin(w * i) - bb * std::cos(w * i)));

    EXPECT_NEAR(std::hypot(a, bb), 1.0, 1e-5);   // two passbands of ~1e-6 ripple each
    EXPECT_LT(residual, 1e-5);                   // images and aliases are 125 dB down
    const double delay = -std::atan2(bb, a) / w; // host samples
    // Both filters peak near tap 35 at 384 kHz: about 2 * 35 / 8 host samples.
    EXPECT_NEAR(delay, 2.0 * 35.0 / 8.0, 2.0);
}

TEST(StreamProcessorClass, identityCopiesAndZeroFillsShortBlocks)
{
    StreamProcessorClass identity;
    identity.prepare(1, 4);
    const double in[4] = {1.0, 2.0, 3.0, 4.0};
    const double* out = identity.process(0, in, 2);
    EXPECT_EQ(out, identity.outputs[0]);
    EXPECT_EQ(std::vector<double>(out, out + 4), (std::vector<double>{1.0, 2.0, 0.0, 0.0}));
}
