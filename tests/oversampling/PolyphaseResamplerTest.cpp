#include "oversampling/PolyphaseResampler.h"

#include "RandomSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;
const std::uint64_t hostRate = 48000;

PolyphaseResampler makeResampler(std::uint64_t rate, std::uint64_t up, std::uint64_t down,
                                 std::uint64_t channels, std::uint64_t blockSize)
{
    PolyphaseResampler r;
    designResampler(r.design, rate, up, down, FilterSpec{});
    r.prepare(channels, blockSize);
    return r;
}

// The resampler that raises the host rate by factor, or the one that brings it
// back, prepared for host blocks of up to hostBlock samples.
PolyphaseResampler makeStage(bool decimator, std::uint64_t factor, std::uint64_t channels,
                             std::uint64_t hostBlock)
{
    return decimator ? makeResampler(hostRate * factor, 1, factor, channels, hostBlock * factor)
                     : makeResampler(hostRate, factor, 1, channels, hostBlock);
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

double peakOf(const std::vector<double>& x)
{
    double peak = 0.0;
    for (double v : x)
        peak = std::max(peak, std::fabs(v));
    return peak;
}

// Largest |a - b| over the first b.size() samples, relative to b's peak.
double relativeError(const std::vector<double>& a, const std::vector<double>& b)
{
    double worst = 0.0;
    for (std::size_t i = 0; i < b.size(); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst / peakOf(b);
}

// FFT rounding of sums of a few hundred products of unit size.
const double tolerance = 1e-12;

// How a stream of host samples is cut into calls.
enum class Cut
{
    fullBlocks,
    ones,
    thirtySevens,
    random // 1..blockSize, one call in five empty
};

std::vector<std::uint64_t> callSizes(Cut cut, std::uint64_t blockSize, std::uint64_t total, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::uint64_t> size(1, blockSize);
    std::bernoulli_distribution empty(0.2);
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t done = 0; done < total;)
    {
        std::uint64_t n = blockSize;
        if (cut == Cut::ones)
            n = 1;
        else if (cut == Cut::thirtySevens)
            n = 37;
        else if (cut == Cut::random)
            n = empty(rng) ? 0 : size(rng);
        n = std::min(n, total - done);
        sizes.push_back(n);
        done += n;
    }
    return sizes;
}

const char* cutName(Cut cut)
{
    switch (cut)
    {
    case Cut::fullBlocks:
        return "fullBlocks";
    case Cut::ones:
        return "ones";
    case Cut::thirtySevens:
        return "thirtySevens";
    case Cut::random:
        return "random";
    }
    return "";
}

void PrintTo(Cut cut, std::ostream* os)
{
    *os << cutName(cut);
}

// kind (true: decimator), factor, cut, prepared host block
using CutCase = std::tuple<bool, std::uint64_t, Cut, std::uint64_t>;

class CutStreams : public ::testing::TestWithParam<CutCase>
{
};

std::string cutCaseName(const ::testing::TestParamInfo<CutCase>& info)
{
    const auto& [decimator, factor, cut, block] = info.param;
    return std::string(decimator ? "down" : "up") + std::to_string(factor) + "_" + cutName(cut) + "_block" +
           std::to_string(block);
}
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

TEST(PolyphaseResampler, blocksAbove512HostSamplesAreCutInto512SampleHops)
{
    PolyphaseResampler up = makeResampler(48000, 8, 1, 2, 4096);
    EXPECT_EQ(up.outputBlockSize, 4096u * 8u); // the largest output of one call
    EXPECT_EQ(up.fft.size, 1024u);
    EXPECT_EQ(up.channels[1].convolvers[0].hop, 512u);
    EXPECT_EQ(up.design.branches[3].partitionLength, 512u);
    EXPECT_EQ(up.design.branches[3].partitionCount, 1u);

    PolyphaseResampler down = makeResampler(384000, 1, 8, 2, up.outputBlockSize);
    EXPECT_EQ(down.outputBlockSize, 4096u);
    EXPECT_EQ(down.fft.size, 1024u);
    EXPECT_EQ(down.channels[1].convolvers[7].hop, 512u);
    EXPECT_EQ(down.channels[1].phases[7].size(), 4096u);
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
        got.insert(got.end(), y, y + up.producedCount(0));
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
        got.insert(got.end(), y, y + down.producedCount(0));
        in[0] = 0.0;
    }
    for (std::size_t k = 0; k < g.size() / m; ++k)
        ASSERT_NEAR(got[k], g[k * m], 1e-13) << "output " << k;
}

// However the stream is cut into calls, the outputs are those of one call over
// the whole stream and those of the direct filter. Channel 0 runs another
// stream in the same calls, so that the shared FFT work area is overwritten
// between the calls of channel 1.
TEST_P(CutStreams, outputsEqualOneLongCallAndTheDirectPolyphaseFilter)
{
    const auto& [decimator, factor, cut, block] = GetParam();
    const std::uint64_t hostSamples = 1600;
    const std::uint64_t scale = decimator ? factor : 1; // input samples per host sample
    const std::uint64_t perInput = decimator ? 1 : factor;

    PolyphaseResampler r = makeStage(decimator, factor, 2, block);
    const std::vector<double> x = randomSignal(hostSamples * scale, 5),
                              other = randomSignal(hostSamples * scale, 6);
    std::vector<double> got;
    std::uint64_t position = 0;
    for (std::uint64_t host : callSizes(cut, block, hostSamples, 7))
    {
        const std::uint64_t count = host * scale;
        r.process(0, other.data() + position, count);
        const double* y = r.process(1, x.data() + position, count);
        ASSERT_EQ(r.producedCount(1), host * perInput);
        got.insert(got.end(), y, y + r.producedCount(1));
        position += count;
    }

    PolyphaseResampler whole = makeStage(decimator, factor, 1, hostSamples);
    const double* y = whole.process(0, x.data(), x.size());
    ASSERT_EQ(whole.producedCount(0), got.size());
    const std::vector<double> oneCall(y, y + got.size());
    const std::vector<double> direct = directResample(x, fullFilter(r.design), r.design.up, r.design.down);
    ASSERT_EQ(direct.size(), got.size());

    EXPECT_LT(relativeError(got, oneCall), tolerance);
    EXPECT_LT(relativeError(got, direct), tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    KindsFactorsCuts, CutStreams,
    ::testing::Combine(::testing::Bool(), ::testing::Values<std::uint64_t>(2, 3, 8, 16, 64),
                       ::testing::Values(Cut::fullBlocks, Cut::ones, Cut::thirtySevens, Cut::random),
                       // 100: hops of 100 in 256-sample frames, three or four partitions per branch;
                       // 700: hops of 512, so a full call spans two hops
                       ::testing::Values<std::uint64_t>(100, 700)),
    cutCaseName);

// Prepared for one to three host samples: hops of minimumHop, calls of one
// sample up to the prepared size, the head of each hop computed directly.
INSTANTIATE_TEST_SUITE_P(TinyPreparedBlocks, CutStreams,
                         ::testing::Combine(::testing::Bool(), ::testing::Values<std::uint64_t>(2, 3, 16, 64),
                                            ::testing::Values(Cut::fullBlocks, Cut::ones, Cut::random),
                                            ::testing::Values<std::uint64_t>(1, 2, 3)),
                         cutCaseName);

// A decimator given calls that are not whole groups of M keeps the rest for
// the next call: the outputs still follow the one long stream.
TEST(PolyphaseResampler, decimatorCallsOfAnyLengthGiveTheOutputsOfTheWholeStream)
{
    for (std::uint64_t m : {2u, 3u, 8u})
    {
        const std::uint64_t block = 300 * m;
        PolyphaseResampler r = makeResampler(hostRate * m, 1, m, 1, block);
        const std::vector<double> x = randomSignal(1000 * m + m / 2, 11);
        std::mt19937 rng(12);
        std::uniform_int_distribution<std::uint64_t> size(0, block);
        std::vector<double> got;
        for (std::uint64_t position = 0; position < x.size();)
        {
            const std::uint64_t count = std::min<std::uint64_t>(size(rng), x.size() - position);
            const std::uint64_t ready = (position % m + count) / m; // groups completed by this call
            const double* y = r.process(0, x.data() + position, count);
            ASSERT_EQ(r.producedCount(0), ready) << "M = " << m;
            got.insert(got.end(), y, y + ready);
            position += count;
        }

        const std::vector<double> direct = directResample(x, fullFilter(r.design), 1, m);
        ASSERT_EQ(got.size(), direct.size()) << "M = " << m;
        EXPECT_LT(relativeError(got, direct), tolerance) << "M = " << m;
    }
}

// An empty call does no arithmetic: the stream after it is bit for bit the
// stream without it, whether it falls at the start, inside a hop, on a hop
// boundary or (decimator) inside an incomplete group.
TEST(PolyphaseResampler, emptyCallsChangeNothing)
{
    const struct
    {
        bool decimator;
        std::uint64_t factor;
    } cases[] = {{false, 8}, {true, 8}, {true, 3}};
    for (const auto& c : cases)
    {
        const std::uint64_t block = 128;
        PolyphaseResampler a = makeStage(c.decimator, c.factor, 1, block),
                           b = makeStage(c.decimator, c.factor, 1, block);
        const std::uint64_t s = c.decimator ? c.factor : 1;
        const std::vector<double> x = randomSignal(1000 * s, 21);
        // host samples per call; the hop is 128
        const std::vector<std::uint64_t> sizes = {50, 78, 128, 1, 127, 37, 91, 128, 100};
        std::uint64_t position = 0;
        for (std::size_t k = 0; k < sizes.size(); ++k)
        {
            std::uint64_t count = sizes[k] * s;
            if (c.decimator && k == 4)
                count -= 1; // leave an incomplete group waiting across the empty call
            if (c.decimator && k == 5)
                count += 1;
            b.process(0, x.data() + position, 0);
            ASSERT_EQ(b.producedCount(0), 0u);
            b.process(0, x.data() + position, 0);
            const double* ya = a.process(0, x.data() + position, count);
            const double* yb = b.process(0, x.data() + position, count);
            ASSERT_EQ(a.producedCount(0), b.producedCount(0));
            for (std::uint64_t i = 0; i < a.producedCount(0); ++i)
                ASSERT_EQ(ya[i], yb[i]) << "call " << k << ", output " << i;
            position += count;
        }
    }
}

// Up by L, then down by L, with every host block cut at random (empty calls
// included) equals the same round trip in full blocks.
TEST(PolyphaseResampler, upThenDownInRandomBlocksEqualsFullBlocks)
{
    const std::uint64_t block = 512, hostSamples = 4 * block;
    for (std::uint64_t factor : {2u, 3u, 8u, 16u})
    {
        const std::vector<double> x = randomSignal(hostSamples, 31);
        auto roundTrip = [&](const std::vector<std::uint64_t>& sizes)
        {
            PolyphaseResampler up = makeStage(false, factor, 1, block),
                               down = makeStage(true, factor, 1, block);
            std::vector<double> out;
            std::uint64_t position = 0;
            for (std::uint64_t count : sizes)
            {
                const double* high = up.process(0, x.data() + position, count);
                EXPECT_EQ(up.producedCount(0), count * factor);
                const double* y = down.process(0, high, count * factor);
                EXPECT_EQ(down.producedCount(0), count);
                out.insert(out.end(), y, y + count);
                position += count;
            }
            return out;
        };
        const std::vector<double> full = roundTrip(callSizes(Cut::fullBlocks, block, hostSamples, 0));
        const std::vector<double> cut = roundTrip(callSizes(Cut::random, block, hostSamples, 32));
        ASSERT_EQ(cut.size(), full.size());
        EXPECT_LT(relativeError(cut, full), tolerance) << "factor " << factor;
    }
}

// Re-preparing for another block size: with the same hop the stream goes on
// exactly. With another hop the latest samples are kept but the spectra of
// earlier hops restart from silence; the outputs are exact again once the new
// hop c has run P - 1 times and a whole branch of T taps reaches only samples
// after the change: max((P - 1) * c, T) host-rate samples later.
TEST(PolyphaseResampler, reprepareKeepsTheStream)
{
    const struct
    {
        bool decimator;
        std::uint64_t factor, before, after; // host blocks
        std::uint64_t exactFrom;             // outputs after the change
    } cases[] = {
        {false, 4, 600, 1500, 0},      // hop 512 both times
        {true, 4, 600, 1500, 0},       //
        {false, 2, 128, 256, 2 * 256}, // T = 256, P = 2 -> 1, L outputs per input
        {true, 3, 128, 300, 342},      // T = 342, P = 3 -> 2, c = 300
        {false, 8, 256, 64, 8 * 256},  // T = 256, P = 1 -> 4, c = 64
        {true, 2, 512, 100, 256},      // T = 256, P = 1 -> 3, c = 100
    };
    for (const auto& c : cases)
    {
        const std::uint64_t s = c.decimator ? c.factor : 1;
        const std::uint64_t switchAt = 1000, hostSamples = 3000;
        PolyphaseResampler r = makeStage(c.decimator, c.factor, 1, c.before);
        const std::vector<double> x = randomSignal(hostSamples * s, 41);
        std::mt19937 rng(42);
        std::vector<double> got;
        std::size_t changedAt = 0; // output index
        std::uint64_t block = c.before;
        for (std::uint64_t host = 0; host < hostSamples;)
        {
            if (host >= switchAt && block == c.before)
            {
                block = c.after;
                r.prepare(1, block * s);
                changedAt = got.size();
            }
            const std::uint64_t count =
                std::min(std::uniform_int_distribution<std::uint64_t>(1, block)(rng), hostSamples - host);
            const double* y = r.process(0, x.data() + host * s, count * s);
            got.insert(got.end(), y, y + r.producedCount(0));
            host += count;
        }

        const std::vector<double> direct =
            directResample(x, fullFilter(r.design), r.design.up, r.design.down);
        ASSERT_EQ(got.size(), direct.size());
        const double peak = peakOf(direct);
        for (std::size_t i = 0; i < got.size(); ++i)
        {
            if (i >= changedAt && i < changedAt + c.exactFrom)
                continue;
            ASSERT_LT(std::fabs(got[i] - direct[i]), tolerance * peak)
                << (c.decimator ? "down " : "up ") << c.factor << ", " << c.before << " -> " << c.after
                << ", output " << i << " (changed at " << changedAt << ")";
        }
    }
}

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
        const double* y = down.process(0, hi, up.producedCount(0));
        out.insert(out.end(), y, y + down.producedCount(0));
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
