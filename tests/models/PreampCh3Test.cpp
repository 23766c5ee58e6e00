#include "DenseChainSolve.h"
#include "PreampChannelSetup.h"

#include "models/PreampCh3.h"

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
constexpr int ch3 = 2;

// "CH3" at the knobs, and from rest with every knob at 50.
void configure(PreampStage& stage, const PreampKnobs& knobs, bool full)
{
    preampsetup::configure(stage, ch3, knobs, full);
}

PreampStage freshStage()
{
    return preampsetup::freshStage(ch3);
}

double sine(int n)
{
    return 0.5 * std::sin(2.0 * pi * 1000.0 * n / rate);
}

struct Printed
{
    double value;
    double halfUnit; // half a unit of the last printed digit
};

struct TriodeReference
{
    const char* name;
    const TriodeStage PreampLayoutCh3::*stage;
    Printed grid, cathode, plate;
};

const TriodeReference operatingPoint[] = {
    {"V1", &PreampLayoutCh3::v1, {-0.0393, 5e-5}, {1.7635, 5e-5}, {235.44, 5e-3}},
    {"V2", &PreampLayoutCh3::v2, {-0.0054, 5e-5}, {1.6693, 5e-5}, {186.08, 5e-3}},
    {"V3", &PreampLayoutCh3::v3, {-0.0198, 5e-5}, {1.7645, 5e-5}, {197.56, 5e-3}},
    {"V4", &PreampLayoutCh3::v4, {-0.0184, 5e-5}, {2.1737, 5e-5}, {265.32, 5e-3}},
};
} // namespace

TEST(PreampCh3, operatingPointWithKnobsAtMidMatchesReference)
{
    const PreampStage stage = freshStage();
    const PreampLayoutCh3& l = stage.layout<PreampLayoutCh3>();
    EXPECT_EQ(stage.operatingPointIterations, 5);
    for (const TriodeReference& ref : operatingPoint)
    {
        SCOPED_TRACE(ref.name);
        const TriodeStage& t = l.*ref.stage;
        // Within the printed precision.
        EXPECT_NEAR(t.v[0], ref.grid.value, ref.grid.halfUnit);
        EXPECT_NEAR(t.v[1], ref.cathode.value, ref.cathode.halfUnit);
        EXPECT_NEAR(t.v[2], ref.plate.value, ref.plate.halfUnit);
    }
    // t0 and t6 sit behind the 47 nF coupling capacitor, tied to ground
    // through resistors only.
    EXPECT_EQ(l.toneStack.v[0], 0.0);
    EXPECT_EQ(l.toneStack.v[6], 0.0);
}

TEST(PreampCh3, sineRunAfterFullRebuildMatchesReferenceSamples)
{
    PreampStage stage = freshStage();
    constexpr int checked[4] = {12, 24, 36, 47};
    // Printed to three decimals.
    constexpr Printed expected[4] = {{10.992, 5e-4}, {-36.222, 5e-4}, {-28.290, 5e-4}, {13.723, 5e-4}};
    int next = 0;
    for (int n = 0; n <= 47; ++n)
    {
        const double y = stage.solver(sine(n), stage, iterations, tolerance);
        if (n == checked[next])
        {
            SCOPED_TRACE(n);
            // Within the printed precision.
            EXPECT_NEAR(y, expected[next].value, expected[next].halfUnit);
            ++next;
        }
    }
}

TEST(PreampCh3, oneChainIterationEqualsDenseSolveOfTheLinearisedNetwork)
{
    densechain::expectOneIterationEqualsDenseSolve(
        freshStage(),
        [](PreampStage& stage, auto&& f) { return visitChainCh3(stage.layout<PreampLayoutCh3>(), f); },
        4321u);
    PreampKnobs turned;
    turned.gain = 80;
    densechain::expectRunningIterationsEqualDenseSolve(
        freshStage(),
        [](PreampStage& stage, auto&& f) { return visitChainCh3(stage.layout<PreampLayoutCh3>(), f); },
        [&](PreampStage& stage) { configure(stage, turned, false); });
}

TEST(PreampCh3, silentInputLeavesTheOutputNearZeroAndSettles)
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
    // The operating point holds V1 to 0.1 mV; the three gain stages after it
    // turn that residue into a start-up transient of under 2 mV at t6, far
    // below the tens of volts a played note gives.
    EXPECT_LT(largest, 5e-3);
    // After 0.2 s the transient has died away to microvolts.
    EXPECT_LT(tail, 1e-5);
}

// Knob positions reach the circuit through their tapers: Gain through
// AudioTaper on a 500 kOhm pot, Bass through LevelTaper on 1 MOhm, Middle and
// Treble linear.
TEST(PreampComponentsCh3, knobExtremesMapOntoThePotsThroughTheirTapers)
{
    const PreampComponentsCh3 low = preampComponentsCh3(0.001, 0.001, 0.001, 0.001);
    // AudioTaper(0.001) = LevelTaper(0.001) = 0.001 + 0.008 * 0.001 from
    // single-precision table values: 1e-6 relative.
    EXPECT_NEAR(low.gainLower, 504.0, 504.0 * 1e-6);
    EXPECT_NEAR(low.gainUpper, 499496.0, 1.0);
    EXPECT_NEAR(low.bass * 1e6, 1008.0, 1008.0 * 1e-6);
    EXPECT_EQ(low.middle, 0.001);
    EXPECT_EQ(low.treble, 0.001);

    const PreampComponentsCh3 mid = preampComponentsCh3(0.5, 0.5, 0.5, 0.5);
    EXPECT_NEAR(mid.gainLower, 0.09375 * 500e3, 1e-6);
    // LevelTaper, not AudioTaper (which gives 0.09375), at mid rotation.
    EXPECT_NEAR(mid.bass, 0.0475, 1e-7);

    const PreampComponentsCh3 high = preampComponentsCh3(0.999, 0.999, 0.999, 0.999);
    EXPECT_NEAR(high.gainLower, (0.43425 + 0.5605 * 0.999) * 500e3, 1.0);
    EXPECT_NEAR(high.bass, 0.33075 + 0.6635 * 0.999, 1e-6);
    EXPECT_EQ(high.treble, 0.999);
}

TEST(PreampComponentsCh3, gainBassMiddleAndTrebleEachChangeTheSound)
{
    const auto render = [](const PreampKnobs& knobs)
    {
        PreampStage stage(triodeModel());
        configure(stage, knobs, true);
        std::array<double, 480> y{};
        for (int n = 0; n < 480; ++n)
            y[n] = stage.solver(0.02 * sine(n), stage, iterations, tolerance);
        return y;
    };
    const std::array<double, 480> reference = render(PreampKnobs{});
    const struct
    {
        const char* name;
        uint8_t PreampKnobs::*knob;
    } knobs[] = {{"gain", &PreampKnobs::gain},
                 {"bass", &PreampKnobs::bass},
                 {"middle", &PreampKnobs::middle},
                 {"treble", &PreampKnobs::treble}};
    for (const auto& knob : knobs)
    {
        SCOPED_TRACE(knob.name);
        PreampKnobs k;
        k.*knob.knob = 90;
        const std::array<double, 480> turned = render(k);
        double difference = 0.0;
        for (int n = 0; n < 480; ++n)
            difference = std::max(difference, std::abs(turned[n] - reference[n]));
        // Outputs swing some tens of volts; a knob that acts moves them by volts.
        EXPECT_GT(difference, 0.1);
    }
}
