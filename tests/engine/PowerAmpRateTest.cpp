// The power amp at a lower rate inside high oversampling factors: its rate
// follows Master (with hysteresis, without a change of latency), every
// division delays the output by the latency declared, and the divided path
// plays what the full-rate path plays, within a stated bound.

#include "engine/AmpEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

struct Controls : ControlSource
{
    ControlSnapshot now;
    void readControls(ControlSnapshot& s) noexcept override
    {
        s = now;
        now.renderStarting = now.restored = false;
    }
};

// Offline at the live factor: every path is designed on the spot, so the
// tests need not wait for the designer's thread.
ControlSnapshot at(int factor, int tube, int master)
{
    ControlSnapshot s;
    s.offline = true;
    s.oversampling = factor;
    s.offlineFactor = factor > 16 ? factor : 0;
    s.powerAmp.member = tube;
    s.powerAmpKnobs[static_cast<size_t>(tube)].master = static_cast<std::uint8_t>(master);
    s.cabinet.on = false;
    s.mode = 2; // "Auto": left and right through their own chains
    return s;
}

// A plucked chord at DI level, left and right a little apart: decaying
// harmonics of 110 and 165 Hz, re-plucked every 0.25 s.
std::vector<float> pluck(int length, double rate, double f0)
{
    std::vector<float> x(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
    {
        const double t = std::fmod(i / rate, 0.25);
        double s = 0.0;
        for (int h = 1; h <= 8; ++h)
            s += std::sin(2.0 * pi * f0 * h * t) / h;
        x[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::exp(-6.0 * t) * s);
    }
    return x;
}

using Stereo = std::array<std::vector<float>, 2>;

Stereo render(AmpEngine& engine, Controls& controls, Stereo io, int block = 256)
{
    const int length = static_cast<int>(io[0].size());
    for (int pos = 0; pos < length; pos += block)
    {
        float* channels[2] = {io[0].data() + pos, io[1].data() + pos};
        engine.process(channels, 2, std::min(block, length - pos), false, controls);
    }
    return io;
}

// x delayed by tau samples (|tau| < 1): y[i] = sum_m h(m - tau) x[i - m], h a
// sinc under a (1 - u^2)^2 window, m from -23 to 24.
std::vector<double> delayed(const std::vector<float>& x, double tau)
{
    constexpr int half = 24;
    double taps[2 * half];
    for (int k = 0; k < 2 * half; ++k)
    {
        const double t = (k - half + 1) - tau;
        const double u = t / (half + 1.0);
        taps[k] = (t == 0.0 ? 1.0 : std::sin(pi * t) / (pi * t)) * (1.0 - u * u) * (1.0 - u * u);
    }
    std::vector<double> y(x.size(), 0.0);
    for (size_t i = half; i + half < x.size(); ++i)
    {
        double sum = 0.0;
        for (int k = 0; k < 2 * half; ++k)
            sum += taps[k] * x[i + half - 1 - static_cast<size_t>(k)];
        y[i] = sum;
    }
    return y;
}

// Error power against signal power in dB, both channels, from `from` on,
// other shifted by the fraction of a sample that fits it best: the paths'
// delays agree only to the stage rate's grain (an eighth of a host sample
// at 8x), which a waveform comparison of bright signals would mistake for a
// difference of sound.
double differenceDb(const Stereo& reference, const Stereo& other, size_t from)
{
    const auto at = [&](double tau)
    {
        double error = 0.0, power = 0.0;
        for (size_t c = 0; c < 2; ++c)
        {
            const std::vector<double> shifted = delayed(other[c], tau);
            for (size_t i = from; i + 24 < reference[c].size(); ++i) // where the shift is whole
            {
                const double r = reference[c][i];
                error += (shifted[i] - r) * (shifted[i] - r);
                power += r * r;
            }
        }
        return 10.0 * std::log10(std::max(error, 1e-30) / std::max(power, 1e-30));
    };
    // Golden-section search over -0.25..0.25 samples.
    double a = -0.25, b = 0.25;
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = at(c), fd = at(d);
    for (int k = 0; k < 14; ++k)
    {
        if (fc < fd)
        {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = at(c);
        }
        else
        {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = at(d);
        }
    }
    return std::min(fc, fd);
}
} // namespace

// Master picks the division (6L6: half up to 75, full above; EL34: half up
// to 65): a higher rate at once, a lower one only 5 % under the boundary,
// and the host is never told of a new latency.
TEST(PowerAmpRate, followsMasterWithHysteresisAtOneLatency)
{
    Controls controls;
    controls.now = at(8, 0, 30);
    AmpEngine engine;
    engine.prepare(48000.0, 2, 512, controls);
    EXPECT_EQ(engine.divisionInUse(), 2);
    EXPECT_DOUBLE_EQ(engine.powerAmpSampleRate(), 192000.0);
    const int latency = engine.latencyToAnnounce();
    EXPECT_EQ(latency, 8);

    Stereo io{pluck(4096, 48000.0, 110.0), pluck(4096, 48000.0, 165.0)};
    struct Step
    {
        int tube, master, division;
    };
    const Step steps[] = {{0, 76, 1}, {0, 72, 1}, {0, 70, 2}, {0, 100, 1}, {0, 0, 2},
                          {1, 0, 2},  {1, 66, 1}, {1, 61, 1}, {1, 60, 2}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE("tube " + std::to_string(step.tube) + " Master " + std::to_string(step.master));
        controls.now.powerAmp.member = step.tube;
        controls.now.powerAmpKnobs[static_cast<size_t>(step.tube)].master =
            static_cast<std::uint8_t>(step.master);
        // Long enough for a path change to warm up, fade and settle.
        for (int k = 0; k < 40 && (k < 2 || !engine.settled()); ++k)
        {
            render(engine, controls, io);
            EXPECT_EQ(engine.latencyToAnnounce(), latency);
        }
        EXPECT_EQ(engine.divisionInUse(), step.division);
    }

    // Below 8x nothing is divided.
    controls.now.oversampling = 4;
    controls.now.powerAmpKnobs[0].master = 0;
    controls.now.powerAmp.member = 0;
    for (int k = 0; k < 40 && (k < 2 || !engine.settled()); ++k)
        render(engine, controls, io);
    EXPECT_EQ(engine.factorInUse(), 4);
    EXPECT_EQ(engine.divisionInUse(), 1);
}

// Automation resting on a boundary (Master 74 and 76 in turn, every 20 ms,
// about the 6L6's 75) changes the power amp's rate once, not every time.
TEST(PowerAmpRate, automationHoveringAtABoundaryChangesPathOnce)
{
    Controls controls;
    controls.now = at(8, 0, 74);
    AmpEngine engine;
    engine.prepare(48000.0, 2, 512, controls);
    Stereo io{pluck(960, 48000.0, 110.0), pluck(960, 48000.0, 165.0)};
    int changes = 0;
    bool changing = false;
    for (int k = 0; k < 60; ++k)
    {
        controls.now.powerAmpKnobs[0].master = k % 2 == 0 ? 76 : 74;
        for (int pos = 0; pos < 960; pos += 32)
        {
            float* channels[2] = {io[0].data() + pos, io[1].data() + pos};
            engine.process(channels, 2, 32, false, controls);
            changes += engine.isChangingPath() && !changing;
            changing = engine.isChangingPath();
        }
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(engine.divisionInUse(), 1);
}

// With every section out of the chain the amp is its filters alone: the
// centroid of its impulse response (its delay at low frequencies) lies
// within half a stage sample at 8x (1/16 of a host sample; the alignment's
// grain) of the latency declared, at every division, from 8 to 768 kHz, up
// to the offline factors, and at factors that are not powers of two.
TEST(PowerAmpRate, everyDivisionDelaysByTheDeclaredLatency)
{
    for (const double rate : {8000.0, 44100.0, 192000.0, 768000.0})
        for (const int factor : {8, 10, 12, 16, 32, 128})
        {
            if (factor == 128 && rate > 48000.0)
                continue; // the same filters, scaled: only the design time grows
            int declared = -1;
            for (const int division : {1, 2, 4})
            {
                SCOPED_TRACE("rate " + std::to_string(rate) + " factor " + std::to_string(factor) +
                             " division " + std::to_string(division));
                Controls controls;
                controls.now = at(factor, 0, 30);
                controls.now.drive.on = controls.now.preamp.on = controls.now.powerAmp.on = false;
                AmpEngine engine;
                engine.forcePowerAmpDivision(division);
                engine.prepare(rate, 2, 512, controls);
                ASSERT_EQ(engine.factorInUse(), factor);
                ASSERT_EQ(engine.divisionInUse(), usableDivision(factor, division)); // 10x: at most half
                if (declared < 0)
                    declared = engine.latencyInUse();
                EXPECT_EQ(engine.latencyInUse(), declared);
                Stereo io{std::vector<float>(2048, 0.0f), std::vector<float>(2048, 0.0f)};
                io[0][100] = 1.0f;
                io[1][300] = -0.5f;
                const Stereo out = render(engine, controls, io, 512);
                for (size_t c = 0; c < 2; ++c)
                {
                    double moment = 0.0, sum = 0.0;
                    for (size_t i = 0; i < out[c].size(); ++i)
                    {
                        moment += static_cast<double>(i) * out[c][i];
                        sum += out[c][i];
                    }
                    const double impulseAt = c == 0 ? 100.0 : 300.0;
                    EXPECT_NEAR(moment / sum - impulseAt, declared, 0.07) << "channel " << c;
                }
            }
        }
}

// The divided paths against the full-rate one on a plucked chord: across
// Master, channels, tubes, factors and rates, what they play differs from
// the full rate's output by less than the bound, relative to its power.
struct Setting
{
    int factor;
    double rate;
    int channel;
    int tube;
    int master;
};

class DividedPowerAmp : public ::testing::TestWithParam<Setting>
{
};

TEST_P(DividedPowerAmp, playsWhatTheFullRatePlays)
{
    const Setting& s = GetParam();
    const int length = static_cast<int>(0.2 * s.rate);
    const Stereo input{pluck(length, s.rate, 110.0), pluck(length, s.rate, 165.0)};
    const auto play = [&](int division)
    {
        Controls controls;
        controls.now = at(s.factor, s.tube, s.master);
        controls.now.preamp.member = s.channel;
        controls.now.gate.on = false;
        AmpEngine engine;
        engine.forcePowerAmpDivision(division);
        engine.prepare(s.rate, 2, 512, controls);
        EXPECT_EQ(engine.divisionInUse(), division);
        return render(engine, controls, input);
    };
    const Stereo full = play(1);
    const auto from = static_cast<size_t>(0.05 * s.rate); // past the start-up of the circuits
    for (const int division : {2, 4})
    {
        const double db = differenceDb(full, play(division), from);
        // What the lower rate changes: the discrete responses of the power
        // amp and its speaker load (the same at Master 0: a linear
        // difference, largest at 8x and a host rate of 48 kHz, where the
        // quarter rate is 96 kHz), what the power amp folds back, and the
        // ultrasonic harmonics the decimator's slope takes from its input.
        // Where the engine divides (half, up to Master 65 or 75) the bound
        // is the tighter; above, the power amp is driven harder and the
        // difference grows (measured: -41 and -30.5 dB at Master 100 on
        // CH4, 8x, 48 kHz). A quarter is only ever forced: -34 dB up to
        // Master 30, -30 above.
        const bool low = s.master <= (division == 2 ? 60 : 30);
        const double bound = division == 2 ? (low ? -45.0 : -40.0) : (low ? -34.0 : -30.0);
        EXPECT_LT(db, bound) << "division " << division;
    }
}

std::vector<Setting> settings()
{
    std::vector<Setting> all;
    const struct
    {
        int factor;
        double rate;
    } placements[] = {{8, 48000.0}, {8, 96000.0}, {16, 44100.0}, {32, 48000.0}};
    for (const auto& p : placements)
        for (int channel = 0; channel < 4; ++channel)
            for (int tube = 0; tube < 2; ++tube)
                for (const int master : {0, 30, 60, 90, 100})
                    all.push_back({p.factor, p.rate, channel, tube, master});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Settings, DividedPowerAmp, ::testing::ValuesIn(settings()),
                         [](const auto& info)
                         {
                             const Setting& s = info.param;
                             return "x" + std::to_string(s.factor) + "_" +
                                    std::to_string(static_cast<int>(s.rate)) + "_CH" +
                                    std::to_string(s.channel + 1) + (s.tube == 0 ? "_6L6" : "_EL34") +
                                    "_Master" + std::to_string(s.master);
                         });
