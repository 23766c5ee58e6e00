#include "oversampling/ResamplerDesign.h"
#include "oversampling/KaiserWindow.h"
#include "oversampling/MPTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;

// Reassembles h from the polyphase branches: h[j + kB] = branch j tap k.
std::vector<double> fullFilter(const ResamplerDesign& d)
{
    const std::size_t b = d.branches.size();
    std::vector<double> h(b * d.branches[0].taps.size());
    for (std::size_t j = 0; j < b; ++j)
        for (std::size_t k = 0; k < d.branches[j].taps.size(); ++k)
            h[j + k * b] = d.branches[j].taps[k];
    return h;
}

// |H| on fftSize / 2 + 1 bins.
std::vector<double> magnitude(const std::vector<double>& h, std::uint32_t fftSize)
{
    TRDFT fft;
    fft.setSize(fftSize);
    fft.data.clear();
    std::copy(h.begin(), h.end(), fft.data.begin());
    fft.transform(1);
    std::vector<double> m(fftSize / 2 + 1);
    m[0] = std::fabs(fft.data[0]);
    m[fftSize / 2] = std::fabs(fft.data[1]);
    for (std::uint32_t k = 1; k < fftSize / 2; ++k)
        m[k] = std::hypot(fft.data[2 * k], fft.data[2 * k + 1]);
    return m;
}

struct DesignCase
{
    const char* name;
    std::uint64_t inputRate, up, down;
    std::size_t branches, tapsPerBranch;
    std::uint64_t largestTap, latency;
    double gain; // passband gain of the full filter
};

void PrintTo(const DesignCase& c, std::ostream* os)
{
    *os << c.name;
}

class ResamplerDesignCases : public ::testing::TestWithParam<DesignCase>
{
};
} // namespace

TEST(KaiserWindow, besselI0MatchesReferenceValues)
{
    // Reference values of I0 to 16 significant digits.
    const struct
    {
        double x, i0;
    } cases[] = {{0.0, 1.0},
                 {1.0, 1.266065877752008},
                 {5.0, 27.23987182360445},
                 {10.0, 2815.716628466254},
                 {20.0, 43558282.55955353}};
    for (const auto& c : cases)
        EXPECT_NEAR(besselI0(c.x) / c.i0, 1.0, 1e-14) << "x = " << c.x; // a few ulps of a positive series
}

TEST(KaiserWindow, windowIsSymmetricPeaksAtOneAndEndsAtOneOverI0OfBeta)
{
    const double beta = 12.81626;
    for (std::size_t n : {1u, 2u, 7u, 8u})
    {
        const std::vector<double> w = kaiserWindow(n, beta);
        ASSERT_EQ(w.size(), n);
        for (std::size_t i = 0; i < n; ++i)
            EXPECT_EQ(w[i], w[n - 1 - i]);
        if (n % 2 == 1)
        {
            EXPECT_DOUBLE_EQ(w[n / 2], 1.0);
        }
        if (n > 1)
        {
            EXPECT_NEAR(w[0], 1.0 / besselI0(beta), 1e-18); // sqrt(0) argument: I0(0) / I0(beta)
        }
    }
}

TEST(KaiserWindow, parametersFor125DbAt384kHzGiveLength1567AndBeta12_81626)
{
    const KaiserParameters p = kaiserParameters(125.0, 2.0 * pi * 2000.0 / 384000.0);
    EXPECT_EQ(p.length, 1567u);
    EXPECT_NEAR(p.beta, 12.81626, 1e-12); // 0.1102 * 116.3, exact to rounding
    EXPECT_EQ(kaiserParameters(30.0, 0.1).beta, 0.5842 * std::pow(9.0, 0.4) + 0.07886 * 9.0);
    EXPECT_EQ(kaiserParameters(20.0, 0.1).beta, 0.0);
    EXPECT_EQ(kaiserParameters(20.0, 0.1).length, 59u);
}

TEST_P(ResamplerDesignCases, designHasTheExpectedShapeGainAndLatency)
{
    const DesignCase& c = GetParam();
    ResamplerDesign d;
    designResampler(d, c.inputRate, c.up, c.down, FilterSpec{});

    EXPECT_EQ(d.outputRate, c.inputRate * c.up / c.down);
    EXPECT_EQ(d.kind, c.up == 1 ? ResamplerKind::Decimator : ResamplerKind::Interpolator);
    ASSERT_EQ(d.branches.size(), c.branches);
    for (const ResamplerBranch& b : d.branches)
        EXPECT_EQ(b.taps.size(), c.tapsPerBranch);

    const std::vector<double> h = fullFilter(d);
    std::size_t peak = 0;
    double dc = 0.0;
    for (std::size_t i = 0; i < h.size(); ++i)
    {
        dc += h[i];
        if (std::fabs(h[i]) > std::fabs(h[peak]))
            peak = i;
    }
    EXPECT_EQ(peak, c.largestTap);
    EXPECT_EQ(d.latency, c.latency);
    EXPECT_NEAR(dc / c.gain, 1.0, 1e-5); // passband ripple of a 125 dB Kaiser design is ~1e-6
}

INSTANTIATE_TEST_SUITE_P(ReferenceDesigns, ResamplerDesignCases,
                         ::testing::Values(DesignCase{"up48kBy8", 48000, 8, 1, 8, 256, 35, 35, 8.0},
                                           DesignCase{"down384kBy8", 384000, 1, 8, 8, 256, 35, 4, 1.0},
                                           DesignCase{"up44k1By2", 44100, 2, 1, 2, 256, 7, 7, 2.0},
                                           DesignCase{"down88k2By2", 88200, 1, 2, 2, 256, 7, 3, 1.0},
                                           // 3 does not divide T = 1024: branches are padded to ceil(1024 /
                                           // 3); peak and latency as measured for this design (12 div 3)
                                           DesignCase{"down144kBy3", 144000, 1, 3, 3, 342, 12, 4, 1.0}),
                         [](const ::testing::TestParamInfo<DesignCase>& info)
                         { return std::string(info.param.name); });

TEST(ResamplerDesign, minimumPhaseFftIsEightTimesTheFilterLength)
{
    EXPECT_EQ(minimumPhaseFftSize(2048, 8), 16384u);
    EXPECT_EQ(minimumPhaseFftSize(1567, 8), 16384u);
}

TEST(ResamplerDesign, minimumPhaseKeepsThePrototypeMagnitudeWithinCepstralAliasing)
{
    FilterSpec linear;
    linear.minimumPhase = false;
    ResamplerDesign proto;
    designResampler(proto, 48000, 8, 1, linear);
    const std::vector<double> a = magnitude(fullFilter(proto), 16384);
    // The linear-phase prototype peaks at its centre.
    EXPECT_EQ(proto.latency, 1023u);

    // Bin spacing 384000 / 16384 = 23.4 Hz; passband to 22 kHz, stopband from 24 kHz.
    const std::size_t passEnd = 22000 * 16384 / 384000, stopStart = 24000 * 16384 / 384000 + 1;
    const struct
    {
        std::uint64_t oversize;
        double tolerance;
    } cases[] = {
        // The cepstrum of a 125 dB stopband decays slowly, so an F = 8T
        // transform aliases measurably near the band edge (2.8e-4, 0.0025 dB);
        // a four times longer transform must shrink it by more than an order.
        {8, 5e-4},
        {32, 1e-5},
    };
    for (const auto& c : cases)
    {
        FilterSpec spec;
        spec.fftOversize = c.oversize;
        ResamplerDesign mp;
        designResampler(mp, 48000, 8, 1, spec);
        const std::vector<double> b = magnitude(fullFilter(mp), 16384);
        double worst = 0.0;
        for (std::size_t k = 0; k <= passEnd; ++k)
            worst = std::max(worst, std::fabs(b[k] / a[k] - 1.0));
        EXPECT_LT(worst, c.tolerance) << "oversize " << c.oversize;
        for (std::size_t k = stopStart; k < a.size(); ++k)
        {
            // Kaiser's length estimate meets 125 dB to within a few dB.
            ASSERT_LT(20.0 * std::log10(a[k] / 8.0), -118.0) << "bin " << k;
            ASSERT_LT(20.0 * std::log10(b[k] / 8.0), -118.0) << "bin " << k;
        }
        EXPECT_EQ(mp.latency, 35u);
    }
}

TEST(MPTransform, maximumPhasePairBecomesItsMinimumPhaseMirror)
{
    // 1 - 2 z^-1 has its zero at 2; the minimum-phase sequence with the same
    // magnitude is 2 - z^-1 (zero at 1/2, positive leading tap).
    MPTransform mp;
    mp.setSize(256);
    mp.data.clear();
    mp.data[0] = 1.0;
    mp.data[1] = -2.0;
    mp.makeMinimumPhase();
    EXPECT_NEAR(mp.data[0], 2.0, 1e-12); // cepstral aliasing ~ 0.5^256
    EXPECT_NEAR(mp.data[1], -1.0, 1e-12);
    for (std::uint32_t j = 2; j < 256; ++j)
        EXPECT_NEAR(mp.data[j], 0.0, 1e-12);
}

TEST(MPTransform, spectralZerosAtDcAndNyquistGiveFiniteResults)
{
    // 1 - z^-2 vanishes at DC and at Nyquist.
    for (FftEngine engine : {FftEngine::radixTwo, FftEngine::fftw})
    {
        MPTransform mp(engine);
        mp.setSize(64);
        mp.data.clear();
        mp.data[0] = 1.0;
        mp.data[2] = -1.0;
        mp.makeMinimumPhase();
        double energy = 0.0;
        for (std::uint32_t j = 0; j < 64; ++j)
        {
            ASSERT_TRUE(std::isfinite(mp.data[j])) << "index " << j;
            energy += mp.data[j] * mp.data[j];
        }
        EXPECT_NEAR(energy, 2.0, 0.05); // same magnitude, so same energy, up to the floored notches' aliasing
    }
}
