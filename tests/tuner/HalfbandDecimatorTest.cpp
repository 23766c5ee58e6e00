#include "tuner/HalfbandDecimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

TEST(HalfbandDecimator, halvesDownTo11To22Kilohertz)
{
    const struct
    {
        double in;
        int factor;
    } cases[] = {{8000.0, 1},  {16000.0, 1}, {22050.0, 2}, {32000.0, 2},   {44100.0, 4},
                 {48000.0, 4}, {88200.0, 8}, {96000.0, 8}, {176400.0, 16}, {192000.0, 16}};
    for (const auto& c : cases)
    {
        HalfbandDecimator d(c.in);
        EXPECT_EQ(d.factor(), c.factor) << c.in;
        EXPECT_DOUBLE_EQ(d.outputRate(), c.in / c.factor);
    }
}

// Steady-state gain of a sine through the decimator, from the output's rms
// against the input's (second half of 2 s, past every stage's transient).
double gainOf(double rate, double frequency)
{
    HalfbandDecimator d(rate);
    const int n = static_cast<int>(2.0 * rate);
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * pi * frequency * i / rate));
    std::vector<float> y(static_cast<std::size_t>(n / d.factor() + 1));
    const int m = d.process(x.data(), n, y.data());
    double power = 0.0;
    for (int i = m / 2; i < m; ++i)
        power += static_cast<double>(y[static_cast<std::size_t>(i)]) * y[static_cast<std::size_t>(i)];
    return std::sqrt(power / (m - m / 2)) / (0.5 / std::sqrt(2.0));
}

// Everything the analysis uses passes flat (the band to 0.195 of the last
// stage's input rate: 4.3 kHz at 44.1 kHz, 4.68 kHz at 48 and 96 kHz) and
// whatever would fold onto it is 80 dB down. Tolerances: 0.001 dB for the
// Kaiser design's passband ripple plus float rounding; the stopband bound is
// the design's -80 dB.
TEST(HalfbandDecimator, passbandIsFlatAndFoldingIsEightyDecibelsDown)
{
    const struct
    {
        double rate;
        double pass[3];
        double fold[3]; // would land under 4.3 kHz after decimation
    } cases[] = {{44100.0, {30.0, 1400.0, 4200.0}, {7000.0, 9000.0, 15000.0}},
                 {48000.0, {30.0, 1400.0, 4600.0}, {7400.0, 10000.0, 20000.0}},
                 {96000.0, {30.0, 1400.0, 4600.0}, {7400.0, 20000.0, 40000.0}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        for (double f : c.pass)
            EXPECT_NEAR(20.0 * std::log10(gainOf(c.rate, f)), 0.0, 0.001) << f;
        for (double f : c.fold)
            EXPECT_LT(20.0 * std::log10(gainOf(c.rate, f)), -80.0) << f;
    }
}
} // namespace
