#include "DenseChainSolve.h"
#include "PreampChannelSetup.h"

#include "models/PreampCh4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double pi = 3.14159265358979323846;
using preampsetup::iterations;
using preampsetup::rate;
using preampsetup::tolerance;
using preampsetup::triodeModel;
constexpr int ch4 = 3;

// "CH4" at the knobs, and from rest with every knob at 50.
void configure(PreampStage& stage, const PreampKnobs& knobs, bool full)
{
    preampsetup::configure(stage, ch4, knobs, full);
}

PreampStage freshStage()
{
    return preampsetup::freshStage(ch4);
}

// Largest |output| over the second half of 0.5 s of a 1 kHz sine, after the
// coupling capacitors have charged.
double steadyPeak(double amplitude)
{
    PreampStage stage = freshStage();
    double peak = 0.0;
    for (int n = 0; n < 24000; ++n)
    {
        const double y =
            stage.solver(amplitude * std::sin(2.0 * pi * 1000.0 * n / rate), stage, iterations, tolerance);
        if (n >= 12000)
            peak = std::max(peak, std::abs(y));
    }
    return peak;
}

struct Approximate
{
    const char* name;
    double value;
    double halfUnit; // half a unit of the last printed digit
};
} // namespace

TEST(PreampCh4, operatingPointWithKnobsAtMidMatchesReference)
{
    const PreampStage stage = freshStage();
    const PreampLayoutCh4& l = stage.layout<PreampLayoutCh4>();
    // "A few" iterations.
    EXPECT_LE(stage.operatingPointIterations, 10);

    const Approximate expected[] = {
        {"T1 plate", 154.7, 0.05},   {"T1 cathode", 1.20, 0.005}, {"T2 plate", 206.3, 0.05},
        {"T2 cathode", 1.62, 0.005}, {"T3 plate", 287.5, 0.05},   {"T3 cathode", 3.30, 0.005},
        {"T4 plate", 160.5, 0.05},   {"T4 cathode", 1.23, 0.005}, {"follower cathode", 161.1, 0.05},
    };
    const double actual[] = {l.t1.v[2], l.t1.v[1], l.t2.v[2], l.t2.v[1],      l.t3.v[2],
                             l.t3.v[1], l.t4.v[2], l.t4.v[1], l.follower.v[1]};
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE(expected[i].name);
        // Within the printed precision.
        EXPECT_NEAR(actual[i], expected[i].value, expected[i].halfUnit);
    }
    // The grids draw a little grid current through their leaks: a few to some
    // tens of millivolts below 0 V.
    for (const TriodeStage* t : {&l.t1, &l.t2, &l.t3, &l.t4})
    {
        EXPECT_LT(t->v[0], 0.0);
        EXPECT_GT(t->v[0], -0.1);
    }
    EXPECT_EQ(l.follower.v[0], l.t4.v[2]);
    EXPECT_EQ(l.toneStack.v[6], 0.0);
}

TEST(PreampCh4, smallSineGainsAbout89DecibelsAndALargerOneCompresses)
{
    const double small = steadyPeak(1e-4);
    const double larger = steadyPeak(1e-3);
    // "About 2.9 V" and "about 27 V": half a unit of the printed digit.
    EXPECT_NEAR(small, 2.9, 0.05);
    EXPECT_NEAR(larger, 27.0, 0.5);
    // Ten times the input gives clearly less than ten times the output.
    EXPECT_LT(larger, 0.97 * 10.0 * small);
}

TEST(PreampCh4, silentInputLeavesTheOutputWithinMillivoltsAndSettles)
{
    PreampStage stage = freshStage();
    double largest = 0.0, tail = 0.0;
    for (int n = 0; n < 9600; ++n)
    {
        const double y = std::abs(stage.solver(0.0, stage, iterations, tolerance));
        largest = std::max(largest, y);
        if (n >= 9120)
            tail = std::max(tail, y);
    }
    // A start-up transient of a few millivolts: the operating point's 0.1 mV
    // residue through some 89 dB of gain.
    EXPECT_LT(largest, 5e-3);
    // Gone after 0.2 s.
    EXPECT_LT(tail, 1e-5);
}

TEST(PreampCh4, oneChainIterationEqualsDenseSolveOfTheLinearisedNetwork)
{
    densechain::expectOneIterationEqualsDenseSolve(
        freshStage(),
        [](PreampStage& stage, auto&& f) { return visitChainCh4(stage.layout<PreampLayoutCh4>(), f); },
        5678u);
    PreampKnobs turned;
    turned.gain = 80;
    densechain::expectRunningIterationsEqualDenseSolve(
        freshStage(),
        [](PreampStage& stage, auto&& f) { return visitChainCh4(stage.layout<PreampLayoutCh4>(), f); },
        [&](PreampStage& stage) { configure(stage, turned, false); });
}

struct GainCase
{
    double position;
    double lowerOhms, upperOhms; // wiper to ground, top to wiper
};

// The 1 MOhm gain pot through AudioTaper.
TEST(PreampComponentsCh4, gainPotFollowsTheAudioTaper)
{
    const GainCase cases[] = {
        {0.001, 1008.0, 998992.0},
        {0.5, 93750.0, 906250.0},
        {0.999, 994190.0, 5810.0},
    };
    for (const GainCase& c : cases)
    {
        SCOPED_TRACE(c.position);
        const PreampComponentsCh4 components = preampComponentsCh4(c.position, 0.5, 0.5, 0.5);
        // Single-precision taper values (1e-6 relative of 1 MOhm), and the
        // printed values at maximum are rounded to 10 Ohm.
        const double ohms = c.position > 0.9 ? 5.0 : 1.0;
        EXPECT_NEAR(components.gainLower, c.lowerOhms, ohms);
        EXPECT_NEAR(components.gainUpper, c.upperOhms, ohms);
    }
}

TEST(PreampComponentsCh4, bassFollowsTheAudioTaperAndMiddleAndTrebleAreLinear)
{
    const PreampComponentsCh4 c = preampComponentsCh4(0.5, 0.5, 0.5, 0.5);
    // 1 MOhm x 0.09375 = 93,750 Ohm; the taper value is exact in single precision.
    EXPECT_EQ(c.bass, 0.09375);
    EXPECT_EQ(c.middle, 0.5);
    EXPECT_EQ(c.treble, 0.5);
    EXPECT_NEAR(preampComponentsCh4(0.5, 0.001, 0.5, 0.5).bass, 0.001008, 1e-9);
    EXPECT_NEAR(preampComponentsCh4(0.5, 0.999, 0.5, 0.5).bass, 0.43425 + 0.5605 * 0.999, 1e-6);
}
