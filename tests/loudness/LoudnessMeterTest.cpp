// Integrated loudness and true peak against the values BS.1770 gives for
// sines: a 997 Hz sine of peak A on one channel reads 20 log10(A) - 3.01
// LUFS (the K-weighting's gain there is cancelled by the -0.691 of the
// formula), each channel adding its power; the true peak of a sine sampled
// off its crests is its amplitude.

#include "loudness/LoudnessMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct Case
{
    const char* name;
    int channels;
    double rate;
    double left, right; // peak amplitudes of the 997 Hz sine on each channel
    double lufs;
};

double sineLufs(const Case& c)
{
    const auto n = static_cast<size_t>(5.0 * c.rate);
    std::vector<float> l(n), r(n);
    for (size_t i = 0; i < n; ++i)
    {
        const double s = std::sin(2.0 * M_PI * 997.0 * static_cast<double>(i) / c.rate);
        l[i] = static_cast<float>(c.left * s);
        r[i] = static_cast<float>(c.right * s);
    }
    LoudnessMeter meter(c.channels, c.rate);
    const float* data[2] = {l.data(), r.data()};
    // Cut into uneven pieces, as the renderer feeds it.
    for (size_t done = 0; done < n;)
    {
        const size_t piece = std::min<size_t>(n - done, 1500 + done % 700);
        const float* at[2] = {data[0] + done, data[1] + done};
        meter.add(at, static_cast<int>(piece));
        done += piece;
    }
    return meter.integratedLufs();
}
} // namespace

TEST(LoudnessMeter, sinesReadTheLoudnessTheStandardGives)
{
    const Case cases[] = {
        {"mono -20 dBFS", 1, 48000.0, 0.1, 0.0, -23.01},
        {"mono full scale at 44.1 kHz", 1, 44100.0, 1.0, 0.0, -3.01},
        {"stereo, both channels", 2, 48000.0, 0.1, 0.1, -20.0},
        {"stereo, right only", 2, 48000.0, 0.0, 0.1, -23.01},
        {"stereo, left only at 96 kHz", 2, 96000.0, 0.1, 0.0, -23.01},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(sineLufs(c), c.lufs, 0.05) << c.name;
}

TEST(LoudnessMeter, silenceIsBelowTheGate)
{
    std::vector<float> quiet(48000 * 2, 1.0e-5f); // -100 dBFS, under the -70 LUFS gate
    LoudnessMeter meter(1, 48000.0);
    const float* data[1] = {quiet.data()};
    meter.add(data, static_cast<int>(quiet.size()));
    EXPECT_TRUE(std::isinf(meter.integratedLufs()) && meter.integratedLufs() < 0.0);
}

// A sine at a quarter of the rate sampled 45 degrees off its crests: every
// sample is at 0.707 of the amplitude, the true peak is the amplitude.
TEST(LoudnessMeter, truePeakFindsTheCrestsBetweenSamples)
{
    std::vector<float> x(48000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<float>(0.5 * std::sin(M_PI / 2.0 * static_cast<double>(i) + M_PI / 4.0));
    LoudnessMeter meter(2, 48000.0);
    std::vector<float> silent(x.size(), 0.0f);
    const float* data[2] = {silent.data(), x.data()};
    meter.add(data, static_cast<int>(x.size()));
    EXPECT_NEAR(meter.truePeakDb(), -6.02, 0.2); // the 4x interpolator's ripple
}

TEST(LoudnessMeter, refusesChannelCountsItCannotWeigh)
{
    EXPECT_THROW(LoudnessMeter(0, 48000.0), std::runtime_error);
    EXPECT_THROW(LoudnessMeter(3, 48000.0), std::runtime_error);
    EXPECT_THROW(LoudnessMeter(1, 0.0), std::runtime_error);
    // A rate the library refuses (above about 2.8 MHz) throws and frees cleanly.
    EXPECT_THROW(LoudnessMeter(1, 3072000.0), std::runtime_error);
}
