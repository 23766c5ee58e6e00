// The power amp gives the same output at every stage rate from 1.5 to 24.6
// MHz (48 kHz x 32 to 192 kHz x 128): driven hard (Master 100), the output
// rendered at a rate and at twice that rate agrees on the common sample grid,
// sample for sample and after band-limiting to the audio band. Backward Euler
// is first order, so each doubling of the rate halves what is left of the
// discretisation error; a circuit that oscillates at the megahertz (the
// plates' capacitance to the secondary turning the feedback positive, see
// PowerAmpDesign.h) shows up here as bursts a large part of the peak.

#include "models/PowerAmpStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
// The Newton settings the chain runs the power amp with.
constexpr int chainIterations = 20;
constexpr float chainTolerance = 0.01f;
constexpr double duration = 0.025; // s: the start-up and two and a half periods of 110 Hz

// Inputs defined in continuous time, so that every rate samples the same signal.
enum class Signal
{
    sine,   // 20 V at 110 Hz
    square, // 1 V (full scale) at 110 Hz, its odd harmonics below 8 kHz
    pluck   // a 3 V low E, six decaying harmonics
};

double inputAt(Signal signal, double t)
{
    switch (signal)
    {
    case Signal::sine:
        return 20.0 * std::sin(2.0 * pi * 110.0 * t);
    case Signal::square:
    {
        double v = 0.0;
        for (int k = 1; k * 110 < 8000; k += 2)
            v += 4.0 / (pi * k) * std::sin(2.0 * pi * 110.0 * k * t);
        return v;
    }
    case Signal::pluck:
    {
        double v = 0.0;
        for (int k = 1; k <= 6; ++k)
            v += std::exp(-t * (2.0 + 3.0 * k)) / k * std::sin(2.0 * pi * 82.41 * k * t);
        return 3.0 * v / 1.5;
    }
    }
    return 0.0;
}

struct KnobCase
{
    const char* name;
    double presence, depth; // knob positions, as the processor hands them over
};

// Output node (V) of a stage at Master 100 and rate (Hz), sample n at n / rate.
std::vector<double> render(int tubeTypeCode, const KnobCase& knobs, Signal signal, double rate)
{
    PowerAmpDesign design;
    design.tubeTypeCode = tubeTypeCode;
    PowerAmpStage stage;
    stage.loadDesign(design);
    stage.update(0.999, knobs.presence, knobs.depth, rate, true);
    std::vector<double> y(static_cast<std::size_t>(rate * duration));
    for (std::size_t n = 0; n < y.size(); ++n)
    {
        stage.processSample(inputAt(signal, static_cast<double>(n) / rate), chainIterations, chainTolerance);
        y[n] = stage.outputVoltage();
    }
    return y;
}

// Fourth-order Butterworth low pass at 20 kHz (two bilinear sections,
// prewarped): at megahertz rates practically the same analogue filter at
// every rate.
std::vector<double> bandLimited(std::vector<double> x, double rate)
{
    const double k = std::tan(pi * 20000.0 / rate);
    for (const double q : {0.54119610, 1.30656296}) // 1 / (2 cos(pi/8)), 1 / (2 cos(3 pi/8))
    {
        const double norm = 1.0 / (1.0 + k / q + k * k);
        const double b0 = k * k * norm, b1 = 2.0 * b0, b2 = b0;
        const double a1 = 2.0 * (k * k - 1.0) * norm, a2 = (1.0 - k / q + k * k) * norm;
        double z1 = 0.0, z2 = 0.0;
        for (double& v : x)
        {
            const double in = v;
            v = b0 * in + z1;
            z1 = b1 * in - a1 * v + z2;
            z2 = b2 * in - a2 * v;
        }
    }
    return x;
}

struct Difference
{
    double peak = 0.0;    // V, of the faster render
    double raw = 0.0;     // V, largest sample difference on the common grid
    double limited = 0.0; // V, the same after band-limiting
};

Difference compare(const std::vector<double>& slow, const std::vector<double>& fast, double slowRate)
{
    const std::vector<double> slowLimited = bandLimited(slow, slowRate);
    const std::vector<double> fastLimited = bandLimited(fast, 2.0 * slowRate);
    Difference d;
    for (std::size_t n = 0; n < slow.size(); ++n)
    {
        d.peak = std::max(d.peak, std::fabs(fast[2 * n]));
        d.raw = std::max(d.raw, std::fabs(slow[n] - fast[2 * n]));
        d.limited = std::max(d.limited, std::fabs(slowLimited[n] - fastLimited[2 * n]));
    }
    return d;
}

struct TubeCase
{
    const char* name;
    int tubeTypeCode;
};

const TubeCase tubes[] = {{"sixL6", 4}, {"el34", 1}};

// Presence at its middle and at 0, where the feedback network passes the most
// of the megahertz to the feedback node.
const KnobCase knobCases[] = {{"knobsMid", 0.5, 0.5}, {"presence0Depth100", 0.001, 0.999}};

struct SignalCase
{
    const char* name;
    Signal signal;
};

const SignalCase signals[] = {{"sine", Signal::sine}, {"square", Signal::square}, {"pluck", Signal::pluck}};

struct RateCase
{
    const char* name;
    double rate; // Hz, compared with twice itself
};

const RateCase rates[] = {
    {"1M54", 1536000.0}, {"3M07", 3072000.0}, {"6M14", 6144000.0}, {"12M3", 12288000.0}};

using Case = std::tuple<TubeCase, KnobCase, SignalCase, RateCase>;

class PowerAmpRateConsistency : public testing::TestWithParam<Case>
{
};
} // namespace

TEST_P(PowerAmpRateConsistency, outputAtARateMatchesTheOutputAtTwiceThatRate)
{
    const int tube = std::get<0>(GetParam()).tubeTypeCode;
    const KnobCase& knobs = std::get<1>(GetParam());
    const Signal signal = std::get<2>(GetParam()).signal;
    const double rate = std::get<3>(GetParam()).rate;
    const Difference d =
        compare(render(tube, knobs, signal, rate), render(tube, knobs, signal, 2.0 * rate), rate);
    char text[96];
    std::snprintf(text, sizeof text, "peak %.4g V, raw %.3g %%, band-limited %.3g %%", d.peak,
                  100.0 * d.raw / d.peak, 100.0 * d.limited / d.peak);
    RecordProperty("difference", text);

    EXPECT_GT(d.peak, 20.0) << text; // driven hard: the plates swing to their limits
    // Band-limited, what is left is the discretisation error, first order in
    // the step: at 48 kHz it is 3 to 4 % of the peak against a render at
    // 768 kHz, which makes the difference between 1.536 and 3.072 MHz about
    // 0.06 %, and half that at each doubling above. The bound is 0.1 % of
    // the peak at 1.536 MHz, halving with each doubling; the megahertz
    // oscillation of an unstable loop leaves 0.5 to 3 %.
    EXPECT_LE(d.limited, 0.001 * (1536000.0 / rate) * d.peak) << text;
    // Sample for sample the harmonics up to the stage rate count as well, and
    // the Newton tolerance (0.01 V a sample); at most 0.13 % of the peak was
    // measured at any of these rates. An oscillating loop differs by 60 to
    // 100 % in bursts.
    EXPECT_LE(d.raw, 0.003 * d.peak) << text;
}

INSTANTIATE_TEST_SUITE_P(PowerAmp, PowerAmpRateConsistency,
                         testing::Combine(testing::ValuesIn(tubes), testing::ValuesIn(knobCases),
                                          testing::ValuesIn(signals), testing::ValuesIn(rates)),
                         [](const testing::TestParamInfo<Case>& info)
                         {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name + "_" + std::get<2>(info.param).name + "_" +
                                    std::get<3>(info.param).name;
                         });
