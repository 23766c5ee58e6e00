// The oversampling filters' band edges follow the host rate: at every rate a
// host can open, and at every factor, the round trip up and down passes the
// same band relative to the rate, with the same taps and the same delay.

#include "oversampling/OversamplingConfiguration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;
const std::uint64_t block = 512;
const int factors[] = {2, 3, 8, 16, 128};

// Gain of up- then downsampling for a sine of frequency hz: least-squares fit
// of a sin + b cos over host samples 1024..3071, after the filters settle
// (each branch is 256 host samples long, minimum phase).
double roundTripGain(OversamplingConfiguration& c, double hz)
{
    const double w = 2.0 * pi * hz / static_cast<double>(c.hostRate);
    std::vector<double> in(block), out;
    for (std::uint64_t n = 0; n < 6 * block;)
    {
        for (std::uint64_t i = 0; i < block; ++i, ++n)
            in[i] = std::sin(w * static_cast<double>(n));
        const double* high = c.upsampler.process(0, in.data(), block);
        const double* y = c.downsampler.process(0, high, c.upsampler.producedCount(0));
        out.insert(out.end(), y, y + c.downsampler.producedCount(0));
    }
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (std::size_t i = 1024; i < 3072; ++i)
    {
        const double s = std::sin(w * i), co = std::cos(w * i);
        ss += s * s, sc += s * co, cc += co * co, ys += out[i] * s, yc += out[i] * co;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
}

class HostRateScaling : public ::testing::TestWithParam<std::uint64_t>
{
};
} // namespace

// The passband reaches 0.458 of the rate at every factor. It is flat to the
// ripple of a 125 dB Kaiser design (~1e-6) but for the droop that the
// minimum-phase step's cepstral aliasing leaves (the transform is eight times
// the filter length): at three eighths of the rate the round trip is 0.9864
// at 2x, 0.99988 at 8x; at 1 kHz from 8 kHz up, at least 0.9988.
TEST_P(HostRateScaling, passbandHoldsAt1kHzAndAtThreeEighthsOfTheRateAtEveryFactor)
{
    const std::uint64_t rate = GetParam();
    for (int factor : factors)
    {
        auto c = buildOversamplingConfiguration(FilterSpec{}, factor, rate, block);
        const double low = roundTripGain(*c, 1000.0);
        const double high = roundTripGain(*c, 0.375 * static_cast<double>(rate));
        EXPECT_GT(low, 0.998) << rate << " Hz x " << factor;
        EXPECT_LT(low, 1.0 + 1e-5) << rate << " Hz x " << factor;
        EXPECT_GT(high, 0.986) << rate << " Hz x " << factor;
        EXPECT_LT(high, 1.0 + 1e-5) << rate << " Hz x " << factor;
    }
}

// The design is the 48 kHz one with every frequency scaled by rate / 48 kHz:
// the same taps up to the rounding of the band edges, so the same branch
// length, delay and response at the same fraction of the rate, down to the
// transition band (0.49 of the rate, past the cutoff at 0.479 and short of
// the stopband edge at 0.5).
TEST_P(HostRateScaling, tapsDelayAndTransitionBandAreThoseOf48kHz)
{
    const std::uint64_t rate = GetParam();
    for (int factor : factors)
    {
        auto c = buildOversamplingConfiguration(FilterSpec{}, factor, rate, block);
        auto reference = buildOversamplingConfiguration(FilterSpec{}, factor, 48000, block);
        ASSERT_EQ(c->upsampler.design.branches.size(), reference->upsampler.design.branches.size());
        EXPECT_EQ(c->upsampler.design.branches[0].taps.size(),
                  reference->upsampler.design.branches[0].taps.size())
            << rate << " Hz x " << factor;
        EXPECT_EQ(c->downsampler.design.branches[0].taps.size(),
                  reference->downsampler.design.branches[0].taps.size())
            << rate << " Hz x " << factor;
        EXPECT_EQ(c->latencySamples, reference->latencySamples) << rate << " Hz x " << factor;

        // Same taps and the same sine sequence up to rounding: far below 1e-6.
        for (double fraction : {0.375, 0.49})
        {
            const double gain = roundTripGain(*c, fraction * static_cast<double>(rate));
            const double at48k = roundTripGain(*reference, fraction * 48000.0);
            EXPECT_NEAR(gain / at48k, 1.0, 1e-6) << rate << " Hz x " << factor << " at " << fraction;
        }
        EXPECT_LT(roundTripGain(*c, 0.49 * static_cast<double>(rate)), 0.5) // inside the transition band
            << rate << " Hz x " << factor;
    }
}

INSTANTIATE_TEST_SUITE_P(HostRates, HostRateScaling,
                         ::testing::Values<std::uint64_t>(8000, 11025, 22050, 44100, 48000, 88200, 96000,
                                                          176400, 192000, 352800, 384000, 768000),
                         [](const ::testing::TestParamInfo<std::uint64_t>& info)
                         { return std::to_string(info.param) + "Hz"; });
