#include "gate/NoiseGate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// A 110 Hz note at -20 dBFS for 0.3 s, then a hiss-level tone at -80 dBFS;
// the gate's gain per sample, threshold -60 dB, release 100 ms.
struct NoteTiming
{
    double openedAfter = -1.0; // s from the note's start to gain 1
    double fallStarts = -1.0;  // s from the note's end until the gain first drops
    double shutAfter = -1.0;   // s from the note's end until the gain is 0
    int closings = 0;
};

NoteTiming playNote(double rate)
{
    NoiseGate gate;
    gate.prepare(rate);
    gate.setThreshold(-60.0);
    gate.setRelease(0.1);
    // Quiet first, so the gate is shut when the note starts.
    for (int i = 0; i < static_cast<int>(0.5 * rate); ++i)
        gate.next(1.0e-4 * std::abs(std::sin(2.0 * pi * 50.0 * i / rate)));
    EXPECT_EQ(gate.currentGain(), 0.0);

    NoteTiming r;
    const int note = static_cast<int>(0.3 * rate);
    const int total = note + static_cast<int>(1.0 * rate);
    bool wasOpen = gate.isOpen();
    for (int i = 0; i < total; ++i)
    {
        const double t = i / rate;
        const double level = i < note ? 0.1 : 1.0e-4;
        const double g = gate.next(level * std::abs(std::sin(2.0 * pi * 110.0 * t)));
        if (r.openedAfter < 0.0 && g == 1.0)
            r.openedAfter = t;
        if (i >= note && r.fallStarts < 0.0 && g < 1.0)
            r.fallStarts = t - 0.3;
        if (i >= note && r.shutAfter < 0.0 && g == 0.0)
            r.shutAfter = t - 0.3;
        r.closings += wasOpen && !gate.isOpen() ? 1 : 0;
        wasOpen = gate.isOpen();
    }
    return r;
}
} // namespace

// The same note gives the same timing at every rate, to within a couple of
// samples at the lowest rate: attack within 1 ms, the fall only after the
// detector's decay (25 ms a neper from 0.1 down to 6 dB under the threshold:
// ln(200) x 25 ms = 132 ms) plus the 50 ms hold, then -60 dB over 100 ms.
TEST(NoiseGate, timingIsTheSameAtEveryRate)
{
    for (const double rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 768000.0})
    {
        SCOPED_TRACE(rate);
        const NoteTiming r = playNote(rate);
        const double slack = 2.5 / rate + 1.0e-4;
        EXPECT_GE(r.openedAfter, 0.0);
        EXPECT_LE(r.openedAfter, 0.0011 + slack);
        EXPECT_NEAR(r.fallStarts, 0.132 + 0.050, 0.004);
        EXPECT_NEAR(r.shutAfter - r.fallStarts, 0.100, 0.002);
        EXPECT_EQ(r.closings, 1);
    }
}

// A decaying note whose level hovers around the threshold (beating of two
// strings, +-3 dB) does not open and close the gate over and over: the 6 dB
// hysteresis and the hold keep it open until the level is well below.
TEST(NoiseGate, levelHoveringAtTheThresholdDoesNotChatter)
{
    const double rate = 48000.0;
    NoiseGate gate;
    gate.prepare(rate);
    gate.setThreshold(-50.0);
    gate.setRelease(0.05);
    int closings = 0;
    bool wasOpen = true;
    const double base = std::pow(10.0, -51.0 / 20.0);
    for (int i = 0; i < static_cast<int>(2.0 * rate); ++i)
    {
        const double t = i / rate;
        const double beat = std::pow(10.0, 3.0 * std::sin(2.0 * pi * 3.0 * t) / 20.0);
        gate.next(base * beat * std::abs(std::sin(2.0 * pi * 196.0 * t)));
        closings += wasOpen && !gate.isOpen() ? 1 : 0;
        wasOpen = gate.isOpen();
    }
    EXPECT_EQ(closings, 0);
    EXPECT_EQ(gate.currentGain(), 1.0);
}

// Threshold and release act as set: a louder threshold shuts on a level a
// quieter one lets through, and a longer release fades for longer.
TEST(NoiseGate, thresholdAndReleaseTakeEffect)
{
    const double rate = 44100.0;
    const auto shutTime = [rate](double thresholdDb, double release, double level)
    {
        NoiseGate gate;
        gate.prepare(rate);
        gate.setThreshold(thresholdDb);
        gate.setRelease(release);
        for (int i = 0; i < static_cast<int>(3.0 * rate); ++i)
            if (gate.next(level) == 0.0)
                return i / rate;
        return -1.0;
    };
    const double level = std::pow(10.0, -40.0 / 20.0);
    EXPECT_LT(shutTime(-90.0, 0.1, level), 0.0); // -40 dB is above -90: stays open
    EXPECT_NEAR(shutTime(-20.0, 0.010, level), 0.050 + 0.010, 0.001);
    EXPECT_NEAR(shutTime(-20.0, 0.500, level), 0.050 + 0.500, 0.001);
}

// A non-finite level does not leave the gate stuck open or non-finite.
TEST(NoiseGate, nonFiniteLevelsDoNotStick)
{
    NoiseGate gate;
    gate.prepare(48000.0);
    gate.setThreshold(-60.0);
    gate.setRelease(0.05);
    for (const double bad :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_TRUE(std::isfinite(gate.next(bad)));
    double g = 1.0;
    for (int i = 0; i < 48000; ++i)
        g = gate.next(0.0);
    EXPECT_EQ(g, 0.0);
}
