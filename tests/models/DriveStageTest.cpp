#include "models/DriveStage.h"
#include "ClipperTwin.h"
#include "models/KernelSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double knobMid = 0.5;    // bytes 50 after the knob mapping
constexpr double driveLevel = 0.5; // Level byte 50, applied by the chain

struct SineRun
{
    double maxOut = -1e300;
    double minOut = 1e300;
    double maxClip = -1e300; // clipper output x3
    double minClip = 1e300;
    double maxRail = -1e300; // clipper internal node x0
    double minRail = 1e300;
    double meanIterations = 0.0;
    int maxIterations = 0;
    bool finite = true;
};

// A sine of `peak` volts at `frequency` Hz through a freshly reset pedal;
// statistics over samples [from, to).
SineRun runSine(DriveType type, double gain, double peak, double frequency, int from, int to)
{
    DriveStage stage;
    stage.update(type, gain, knobMid, sampleRate, true);
    SineRun r;
    long iterations = 0;
    for (int n = 0; n < to; ++n)
    {
        const double out = stage.processSample(peak * std::sin(2.0 * M_PI * frequency * n / sampleRate));
        r.finite = r.finite && std::isfinite(out);
        if (n < from)
            continue;
        const ClipperStage& c = stage.clipperStage();
        r.maxOut = std::max(r.maxOut, out);
        r.minOut = std::min(r.minOut, out);
        r.maxClip = std::max(r.maxClip, c.x[3]);
        r.minClip = std::min(r.minClip, c.x[3]);
        r.maxRail = std::max(r.maxRail, c.x[0]);
        r.minRail = std::min(r.minRail, c.x[0]);
        r.maxIterations = std::max(r.maxIterations, c.iterations);
        iterations += c.iterations;
    }
    r.meanIterations = static_cast<double>(iterations) / (to - from);
    return r;
}

struct LevelCase
{
    const char* what;
    DriveType type;
    double peakIn;
    double expectedMax;
    double expectedMin;
};

class DriveReferenceLevels : public ::testing::TestWithParam<LevelCase>
{
};

// The output coupling (about 0.1 s) is still removing the offset that the
// asymmetric clipping of the SD leaves; the reference levels hold 0.2 s to
// 0.25 s after the reset, so that is the window measured.
TEST_P(DriveReferenceLevels, oneKilohertzSineAtMidKnobsGivesTheReferencePeaks)
{
    const LevelCase c = GetParam();
    const SineRun r = runSine(c.type, knobMid, c.peakIn, 1000.0, 9600, 12000);
    // The references are given to two significant digits: +-1.5 % of the peak.
    const double tolerance = 0.015 * std::max(std::fabs(c.expectedMax), std::fabs(c.expectedMin));
    EXPECT_NEAR(r.maxOut * driveLevel, c.expectedMax, tolerance);
    EXPECT_NEAR(r.minOut * driveLevel, c.expectedMin, tolerance);
    // The op-amp's internal node stays between its rails: the clipper needs
    // no iteration.
    EXPECT_EQ(r.maxIterations, 0);
}

INSTANTIATE_TEST_SUITE_P(DriveStage, DriveReferenceLevels,
                         ::testing::Values(LevelCase{"tsSmallSignal", DriveType::TS, 0.01, 0.047, -0.047},
                                           LevelCase{"tsOneVolt", DriveType::TS, 1.0, 0.46, -0.46},
                                           LevelCase{"sdOneVolt", DriveType::SD, 1.0, 0.86, -0.81}),
                         [](const ::testing::TestParamInfo<LevelCase>& info)
                         { return std::string(info.param.what); });

TEST(DriveStage, tsClipsSymmetricallyAndSdAsymmetrically)
{
    const SineRun ts = runSine(DriveType::TS, knobMid, 1.0, 1000.0, 24000, 48000);
    const SineRun sd = runSine(DriveType::SD, knobMid, 1.0, 1000.0, 24000, 48000);
    // TS: both branches are single diodes; the peaks agree to 1 %.
    EXPECT_NEAR(ts.maxClip, -ts.minClip, 0.01 * ts.maxClip);
    // SD: the reverse branch conducts at twice the voltage; the positive
    // clipper peak is clearly higher (about 1.97 V against 1.48 V).
    EXPECT_GT(sd.maxClip, -sd.minClip * 1.2);
}

// At full Gain a 1 V sine still leaves the rail diodes reverse biased (node 0
// within about 1.5 V): no sample iterates. 5 V drives node 0 onto its rails
// on most samples, where Newton solves them within its budget.
TEST(DriveStage, onlyANodeDrivenOntoItsRailsIterates)
{
    const SineRun played = runSine(DriveType::TS, 0.999, 1.0, 1000.0, 24000, 48000);
    EXPECT_EQ(played.maxIterations, 0);
    EXPECT_GT(played.maxRail, 1.4);
    const SineRun hot = runSine(DriveType::TS, 0.999, 5.0, 1000.0, 24000, 48000);
    EXPECT_GT(hot.maxIterations, 2);
    EXPECT_LE(hot.maxIterations, ClipperStage::maxIterations);
    EXPECT_GT(hot.meanIterations, 1.0);
    EXPECT_LE(hot.meanIterations, 6.0);
}

class DriveTypes : public ::testing::TestWithParam<DriveType>
{
};

TEST_P(DriveTypes, silenceAfterAFullResetSettlesToZero)
{
    DriveStage stage;
    stage.update(GetParam(), knobMid, knobMid, sampleRate, true);
    double largest = 0.0;
    double last = 0.0;
    for (int n = 0; n < 48000; ++n)
    {
        last = stage.processSample(0.0);
        largest = std::max(largest, std::fabs(last));
    }
    // The quiescent point carries diode leakage offsets of picovolts: no click,
    // and the output coupling removes them within a second.
    EXPECT_LT(largest, 1e-9);
    EXPECT_LT(std::fabs(last), 1e-13);
}

TEST_P(DriveTypes, severalVoltsInStaysFiniteWithTheClipperHeldAtItsRails)
{
    for (double peak : {3.0, 8.0})
    {
        DriveStage stage;
        stage.update(GetParam(), 0.999, knobMid, sampleRate, true);
        for (int n = 0; n < 24000; ++n)
        {
            const double out = stage.processSample(peak * std::sin(2.0 * M_PI * 220.0 * n / sampleRate));
            ASSERT_TRUE(std::isfinite(out));
            // The tone output is clamped to a 5 V swing; the output follower
            // (slope below 1) re-centres it, so the pedal output stays within
            // that swing times the make-up gain.
            ASSERT_LE(std::fabs(out), 5.0 * stage.getMakeupGain()) << n;
            // Node 0 may pass a rail by one clamp-diode drop (about 0.8 V).
            const double x0 = stage.clipperStage().x[0];
            ASSERT_LE(x0, 2.0 + 1.0) << n;
            ASSERT_GE(x0, -1.9 - 1.0) << n;
            const double toneOut = stage.toneStage().clamped();
            ASSERT_LE(toneOut, 2.4);
            ASSERT_GE(toneOut, -2.6);
        }
    }
}

TEST_P(DriveTypes, refreshKeepsTheCircuitStateAndFullResetReturnsToQuiescence)
{
    DriveStage stage;
    stage.update(GetParam(), knobMid, knobMid, sampleRate, true);
    const ClipperStage quiescent = stage.clipperStage();
    for (int n = 0; n < 100; ++n)
        stage.processSample(0.5 * std::sin(2.0 * M_PI * 1000.0 * n / sampleRate));

    const ClipperStage before = stage.clipperStage();
    const double toneBefore = stage.toneStage().x[2];
    const double followerBefore = stage.outputBuffer().y;
    stage.update(GetParam(), 0.9, 0.2, sampleRate, false);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stage.clipperStage().x[i], before.x[i]);
    EXPECT_EQ(stage.clipperStage().vinPrev, before.vinPrev);
    EXPECT_EQ(stage.toneStage().x[2], toneBefore);
    EXPECT_EQ(stage.outputBuffer().y, followerBefore);
    EXPECT_NE(stage.clipperStage().Ared[2][3], before.Ared[2][3]); // the new drive resistor is in

    stage.update(GetParam(), knobMid, knobMid, sampleRate, true);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(stage.clipperStage().x[i], quiescent.x[i]);
    EXPECT_EQ(stage.inputBuffer().y, 0.0);
}

INSTANTIATE_TEST_SUITE_P(DriveStage, DriveTypes, ::testing::Values(DriveType::TS, DriveType::SD),
                         [](const ::testing::TestParamInfo<DriveType>& info)
                         { return info.param == DriveType::TS ? std::string("TS") : std::string("SD"); });

TEST_P(DriveTypes, extremeKnobPositionsStayFiniteAndConverge)
{
    // Tone at either end leaves about 20 Ohm on one side of the pot.
    for (double gain : {0.001, 0.999})
        for (double tone : {0.001, 0.999})
        {
            DriveStage stage;
            stage.update(GetParam(), gain, tone, sampleRate, true);
            long iterations = 0;
            for (int n = 0; n < 4800; ++n)
            {
                ASSERT_TRUE(
                    std::isfinite(stage.processSample(std::sin(2.0 * M_PI * 1000.0 * n / sampleRate))));
                iterations += stage.clipperStage().iterations;
            }
            EXPECT_LE(iterations / 4800.0, 4.0) << gain << " " << tone;
        }
}

// The closed-form clipper step relies on the Newton pattern (row 0 {0,1,2},
// row 1 {1,2}, row 2 {1,2,3}, row 3 {0,2,3}: the other Ared entries exactly 0),
// and the tone stage's one-step map on its history coupling only node pairs
// 1-2 and 3-4 (column 0 empty, columns 2 and 4 the negatives of 1 and 3).
TEST_P(DriveTypes, networkPatternsTheClosedFormStepsRelyOnHold)
{
    for (double gain : {0.001, 0.5, 0.999})
        for (double rate : {0.0, sampleRate, 8 * sampleRate})
        {
            DriveStage stage;
            stage.update(GetParam(), gain, 0.3, sampleRate, true);
            stage.update(GetParam(), gain, 0.3, rate, false);
            const ClipperStage& c = stage.clipperStage();
            for (const auto& ij : {std::pair<int, int>{0, 3}, {1, 0}, {1, 3}, {2, 0}, {3, 1}})
                EXPECT_EQ(c.Ared[ij.first][ij.second], 0.0) << ij.first << ij.second << " at " << rate;
            const ToneStage& t = stage.toneStage();
            for (int i = 0; i < 5; ++i)
            {
                EXPECT_EQ(t.history[i][0], 0.0);
                EXPECT_EQ(t.history[i][2], -t.history[i][1]);
                EXPECT_EQ(t.history[i][4], -t.history[i][3]);
            }
        }
}

// Samples solved without iteration are the solution of the twin's own
// equations: one dense Newton step from them moves no node by more than
// rounding. Where the rails needed Newton, the stage iterates as the twin
// does; where the twin runs out of iterations still moving, the stage has
// solved the sample by its fallback instead: one more dense Newton step from
// that solution moves no node by more than the tolerance.
TEST_P(DriveTypes, clipperStepMatchesTheDenseNewtonTwinOverALongRandomInput)
{
    DriveStage stage;
    stage.update(GetParam(), 0.7, 0.4, sampleRate, true);
    unsigned seed = 12345u;
    int fallbacks = 0, explicitSolves = 0, newtonSolves = 0;
    for (int n = 0; n < 20000; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        const double peak = (n / 2000) % 3 == 0 ? 0.02 : ((n / 2000) % 3 == 1 ? 1.0 : 6.0);
        const double input = peak * (std::sin(0.13 * n) + noise);

        // The twin starts from the stage's own state each sample and solves the same history.
        ClipperStage twin = stage.clipperStage();
        FollowerBuffer follower = stage.inputBuffer();
        double hr[4];
        clipperHistory(twin, follower.processSample(input), hr);
        const ClipperStage before = twin;
        const TwinSolve twinSolve = referenceClipperSolve(twin, hr);

        stage.processSample(input);
        const ClipperStage& c = stage.clipperStage();
        ASSERT_TRUE(c.solved) << "sample " << n;
        if (c.iterations == 0 && c.fallbackSteps == 0)
        {
            ++explicitSolves;
            ClipperStage check = before;
            for (int i = 0; i < 4; ++i)
                check.x[i] = c.x[i];
            referenceClipperSolve(check, hr, 1);
            // x0 carries the op-amp's gain of about 400 over the rounding of
            // the others (as below).
            for (int i = 0; i < 4; ++i)
                ASSERT_NEAR(check.x[i], c.x[i], 1e-11) << "node " << i << ", sample " << n;
            continue;
        }
        ++newtonSolves;
        ASSERT_EQ(c.iterations, twinSolve.iterations) << "sample " << n;
        if (!twinSolve.converged)
        {
            ++fallbacks;
            ASSERT_GT(c.fallbackSteps, 0) << "sample " << n;
            ClipperStage check = before;
            for (int i = 0; i < 4; ++i)
                check.x[i] = c.x[i];
            ASSERT_TRUE(referenceClipperSolve(check, hr, 1).converged) << "sample " << n;
            continue;
        }
        ASSERT_EQ(c.fallbackSteps, 0) << "sample " << n;
        // Same iterates up to rounding: the closed form and the elimination order
        // differ by a few ulps per step, which the internal node x0 (gm / J00,
        // about 400 V/V) amplifies to about 1e-13 V; 1e-11 V leaves a factor 100
        // and stays far below the 1e-4 V convergence step.
        for (int i = 0; i < 4; ++i)
            ASSERT_NEAR(c.x[i], twin.x[i], 1e-11) << "node " << i << ", sample " << n;
    }
    EXPECT_GT(explicitSolves, 10000); // the 0.02 V and 1 V stretches
    EXPECT_GT(newtonSolves, 1000);    // the 6 V stretches drive node 0 onto its rails
    EXPECT_GT(fallbacks, 0);
}

// A 5 V square with as much noise at 96 kHz (where Newton starts from the
// straight line through the last two samples) sends some rail samples past
// Newton's 20 iterations to the bracketed search. Each pedal of a pair (one
// TS, one SD; both kernel sets) gives bit for bit what it gives alone, with
// its samples solved without iteration and by Newton and the search wherever
// they fall, and every sample is solved.
TEST(DriveStage, samplesLeftToTheBracketedSearchAreSolvedAndAPairGivesEachPedalItsOwn)
{
    constexpr int count = 9600;
    constexpr double rate = 96000.0;
    std::vector<double> inputs[2];
    for (int side = 0; side < 2; ++side)
    {
        unsigned seed = 5u + static_cast<unsigned>(side);
        for (int n = 0; n < count; ++n)
        {
            seed = seed * 1664525u + 1013904223u;
            const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
            const double square =
                std::sin(2.0 * M_PI * (side == 0 ? 50.0 : 1000.0) * n / rate) >= 0.0 ? 1.0 : -1.0;
            inputs[side].push_back(5.0 * (0.5 * square + noise));
        }
    }
    const DriveType types[2] = {DriveType::TS, DriveType::SD};
    std::vector<double> alone[2];
    for (int side = 0; side < 2; ++side)
    {
        DriveStage stage;
        stage.update(types[side], 0.999, 0.5, rate, true);
        int searched = 0, explicitSolves = 0;
        for (const double x : inputs[side])
        {
            alone[side].push_back(stage.processSample(x));
            ASSERT_TRUE(stage.clipperStage().solved);
            searched += stage.clipperStage().fallbackSteps >
                        ClipperStage::iterationLimit - ClipperStage::maxIterations;
            explicitSolves += stage.clipperStage().iterations == 0;
        }
        EXPECT_GT(searched, 0) << "side " << side;
        EXPECT_GT(explicitSolves, 0) << "side " << side;
    }
    for (const bool fused : {false, true})
    {
        allowFusedKernels(fused);
        DriveStage a, b;
        a.update(types[0], 0.999, 0.5, rate, true);
        b.update(types[1], 0.999, 0.5, rate, true);
        std::vector<double> xa = inputs[0], xb = inputs[1];
        for (int start = 0; start < count; start += 64)
            DriveStage::processBlockPair(a, b, xa.data() + start, xb.data() + start,
                                         std::min(64, count - start));
        for (int n = 0; n < count; ++n)
        {
            ASSERT_EQ(xa[static_cast<size_t>(n)], alone[0][static_cast<size_t>(n)]) << "sample " << n;
            ASSERT_EQ(xb[static_cast<size_t>(n)], alone[1][static_cast<size_t>(n)]) << "sample " << n;
        }
    }
    allowFusedKernels(true);
}

TEST(DriveStage, provisionalStageProducesFiniteOutput)
{
    DriveStage stage;
    for (double v : {0.0, 1.0, -1.0})
        EXPECT_TRUE(std::isfinite(stage.processSample(v)));
}

TEST(FollowerBuffer, coupledIntoALoadItHighPassesWithTimeConstantCOverG)
{
    FollowerBuffer f;
    f.configure(1e-5, 1e-4, sampleRate, true); // 0.1 s
    const double step = f.deviation(0.1);
    const double first = f.processSample(0.1);
    const double decay = (sampleRate * 1e-5) / (1e-4 + sampleRate * 1e-5);
    EXPECT_DOUBLE_EQ(first, step * decay);
    double y = first;
    for (int n = 1; n < 4800; ++n)
        y = f.processSample(0.1);
    // After 0.1 s (4800 samples) backward Euler has decayed by decay^4800, close to 1/e.
    EXPECT_NEAR(y, step * std::pow(decay, 4800), 1e-12);
    EXPECT_NEAR(y / step, std::exp(-1.0), 1e-3);
}

TEST(FollowerBuffer, withoutLoadItTracksTheFollowerDeviation)
{
    FollowerBuffer f;
    f.configure(2e-6, 0.0, sampleRate, true);
    for (double v : {0.1, -0.3, 0.7})
        EXPECT_NEAR(f.processSample(v), f.deviation(v), 1e-15); // one rounding of cs*invDen
}
} // namespace
