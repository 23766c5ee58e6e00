// The decimator between the preamp and the power amp: its response against
// its design (the host band passes, nothing folds back from above the lower
// rate's Nyquist frequency), and its outputs bit for bit the same however the
// stream is cut, with or without outputs asked for on the way.

#include "oversampling/FirDecimator.h"

#include "RandomSignal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// |H(f)| in dB of the design's filter at f (Hz) and input rate fs.
double responseDb(const FirDecimatorDesign& d, double f, double fs)
{
    std::complex<double> sum = 0.0;
    const size_t n = d.reversedTaps.size();
    for (size_t i = 0; i < n; ++i)
        sum += d.reversedTaps[n - 1 - i] * std::polar(1.0, -2.0 * pi * f * static_cast<double>(i) / fs);
    return 20.0 * std::log10(std::abs(sum));
}
} // namespace

// At 8x and 16x, by 2 and 4, at 44.1 and 48 kHz: flat to a thousandth of a
// dB over the host band (to 22 kHz at 48 kHz), and 120 dB down from the
// lower rate's Nyquist frequency to the input's (designed for 125: Kaiser's length
// estimate falls up to 3 dB short for the shortest, 36 taps at 16x by 2).
TEST(FirDecimator, passesTheHostBandAndStopsWhatWouldFold)
{
    for (const std::uint64_t host : {44100u, 48000u})
        for (const std::uint64_t factor : {8u, 16u})
            for (const std::uint64_t down : {2u, 4u})
            {
                SCOPED_TRACE(std::to_string(host) + " Hz, " + std::to_string(factor) + "x / " +
                             std::to_string(down));
                const FirDecimatorDesign d = designFirDecimator(host * factor, down, host, FilterSpec{});
                const double fs = static_cast<double>(host * factor);
                const double passEdge = host * (22.0 / 48.0);
                const double stopEdge = 0.5 * fs / static_cast<double>(down);
                for (double f = 0.0; f <= passEdge; f += passEdge / 64.0)
                    EXPECT_NEAR(responseDb(d, f, fs), 0.0, 0.001) << f << " Hz";
                for (double f = stopEdge; f <= 0.5 * fs; f += (0.5 * fs - stopEdge) / 256.0)
                    EXPECT_LT(responseDb(d, f, fs), -120.0) << f << " Hz";
                EXPECT_GT(d.delay, 0.0);
                EXPECT_LT(d.delay, 40.0); // minimum phase: the peak comes early
            }
}

// A stream cut into random groups of D, with outputs asked for only now
// and then on one copy, gives the same bits as one call per group.
TEST(FirDecimator, outputsDoNotDependOnHowTheStreamIsCut)
{
    const FirDecimatorDesign design = designFirDecimator(384000, 4, 48000, FilterSpec{});
    const std::vector<double> x = randomSignal(4096, 11);
    const int maxInput = 512;

    FirDecimator whole, cut, skipping;
    whole.prepare(design, 1, maxInput);
    cut.prepare(design, 2, maxInput);
    skipping.prepare(design, 1, maxInput);
    std::vector<double> expected(x.size() / 4), got(expected.size()), later(expected.size());
    for (size_t at = 0; at < x.size(); at += 4)
        whole.process(0, x.data() + at, 4, expected.data() + at / 4);

    std::mt19937 rng(3);
    std::uniform_int_distribution<int> groups(0, maxInput / 4);
    bool ask = false;
    for (size_t at = 0; at < x.size();)
    {
        const int n = std::min(static_cast<int>(x.size() - at), 4 * groups(rng));
        cut.process(1, x.data() + at, n, got.data() + at / 4);
        skipping.process(0, x.data() + at, n, ask ? later.data() + at / 4 : nullptr);
        if (!ask)
            std::fill(later.begin() + static_cast<std::ptrdiff_t>(at / 4),
                      later.begin() + static_cast<std::ptrdiff_t>((at + static_cast<size_t>(n)) / 4),
                      std::nan(""));
        ask = !ask;
        at += static_cast<size_t>(n);
    }
    for (size_t k = 0; k < expected.size(); ++k)
    {
        ASSERT_EQ(got[k], expected[k]) << k;
        if (!std::isnan(later[k]))
        {
            ASSERT_EQ(later[k], expected[k]) << k;
        }
    }
    // A cleared stream starts from silence again.
    cut.clear(1);
    double first = 0.0;
    cut.process(1, x.data(), 4, &first);
    EXPECT_EQ(first, expected[0]);
}
