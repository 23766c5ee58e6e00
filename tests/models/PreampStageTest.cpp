#include "models/PreampStage.h"
#include "models/KernelSet.h"
#include "models/PreampCh1Ch2.h"
#include "models/PreampCh3.h"
#include "models/PreampCh4.h"
#include "models/PreampChain.h"
#include "models/PreampChannels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double rate = 48000.0;
constexpr int iterations = 20;
constexpr double tolerance = 0.01;

const TriodeModel& triodeModel()
{
    static const TriodeModel model;
    return model;
}

constexpr int allChannels[] = {0, 1, 2, 3};

// The stage as the channel at the knobs, through the engine's path.
void configure(PreampStage& stage, int channel, const PreampKnobs& knobs, bool fullRebuild)
{
    const PreampChannel& ch = preampChannels()[static_cast<size_t>(channel)];
    setupPreamp(ch, preampKnobPositions(knobs, ch), rate, stage, fullRebuild);
}

PreampStage configuredStage(int channel, const PreampKnobs& knobs = {})
{
    PreampStage stage(triodeModel());
    configure(stage, channel, knobs, true);
    return stage;
}

double guitar(int n)
{
    const double t = n / rate;
    return 0.3 * std::exp(-3.0 * t) * (std::sin(2.0 * pi * 110.0 * t) + 0.5 * std::sin(2.0 * pi * 220.0 * t));
}

void run(PreampStage& stage, int from, int count)
{
    for (int n = from; n < from + count; ++n)
        stage.solver(guitar(n), stage, iterations, tolerance);
}

// Grid, cathode and plate of every triode and grid and cathode of every
// follower of the circuit in the stage, in chain order.
std::vector<double> deviceVoltages(const PreampStage& stage)
{
    std::vector<double> v;
    const auto add = [&v](const auto&... devices)
    { (v.insert(v.end(), devices.v, devices.v + devices.nodes), ...); };
    if (stage.holdsLayout<PreampLayoutCh1Ch2>())
    {
        const PreampLayoutCh1Ch2& l = stage.layout<PreampLayoutCh1Ch2>();
        add(l.v1, l.v2, l.v3);
        if (stage.topologyMode == 1)
            add(l.follower);
    }
    else if (stage.holdsLayout<PreampLayoutCh3>())
    {
        const PreampLayoutCh3& l = stage.layout<PreampLayoutCh3>();
        add(l.v1, l.v2, l.v3, l.v4);
    }
    else if (stage.holdsLayout<PreampLayoutCh4>())
    {
        const PreampLayoutCh4& l = stage.layout<PreampLayoutCh4>();
        add(l.t1, l.t2, l.t3, l.t4, l.follower);
    }
    return v;
}

void expectSameDeviceVoltages(const PreampStage& a, const PreampStage& b)
{
    EXPECT_EQ(a.layoutId, b.layoutId);
    const std::vector<double> va = deviceVoltages(a), vb = deviceVoltages(b);
    EXPECT_FALSE(va.empty());
    EXPECT_EQ(va, vb);
}

// Records what a setup receives.
struct SetupCall
{
    const PreampChannel* channel;
    PreampKnobPositions knobs;
    double sampleRate;
    PreampStage* stage;
    bool fullRebuild;
};
SetupCall lastCall;

void recordingSetup(const PreampChannel& channel, const PreampKnobPositions& knobs, double sampleRate,
                    PreampStage& stage, bool fullRebuild)
{
    lastCall = {&channel, knobs, sampleRate, &stage, fullRebuild};
    stage.outputFactor = 0.25;
}
} // namespace

TEST(PreampStage, theChannelTableNamesEachChannelsCircuitVolumeAndTopology)
{
    const PreampSetup circuits[4] = {setupPreampCh1Ch2, setupPreampCh1Ch2, setupPreampCh3, setupPreampCh4};
    const char* names[4] = {"CH1", "CH2", "CH3", "CH4"};
    const bool hasVolume[4] = {true, true, false, false};
    const int32_t topology[4] = {0, 1, 0, 0};
    for (int channel : allChannels)
    {
        SCOPED_TRACE(channel);
        const PreampChannel& ch = preampChannels()[static_cast<size_t>(channel)];
        EXPECT_STREQ(ch.name, names[channel]);
        EXPECT_EQ(ch.circuit, circuits[channel]);
        EXPECT_EQ(ch.hasVolume, hasVolume[channel]);
        EXPECT_EQ(ch.topology, topology[channel]);
    }
}

// Percent to wiper position in double precision, kept off the track's ends;
// a channel without a Volume in circuit gets the pot's end stop.
TEST(PreampStage, knobPercentagesBecomeWiperPositionsOffTheTracksEnds)
{
    const PreampKnobs knobs{0, 100, 37, 50, 73, 10};
    const PreampKnobPositions ch1 = preampKnobPositions(knobs, preampChannels()[0]);
    EXPECT_EQ(ch1.gain, 0.001);
    EXPECT_EQ(ch1.bass, 0.999);
    EXPECT_EQ(ch1.middle, 37 * 0.01);
    EXPECT_EQ(ch1.treble, 0.5);
    EXPECT_EQ(ch1.volume, 73 * 0.01);
    for (int channel : {2, 3})
    {
        const PreampKnobPositions p =
            preampKnobPositions(knobs, preampChannels()[static_cast<size_t>(channel)]);
        EXPECT_EQ(p.gain, ch1.gain);
        EXPECT_EQ(p.treble, ch1.treble);
        EXPECT_EQ(p.volume, 0.001) << channel;
    }
}

TEST(PreampStage, setupHandsTheChannelAndKnobsToItsCircuitAndLeavesTheOutputFactorAtOne)
{
    const PreampChannel recorder{"test", recordingSetup, true, 1};
    const PreampKnobPositions knobs{0.1, 0.2, 0.3, 0.4, 0.5};
    PreampStage stage(triodeModel());
    setupPreamp(recorder, knobs, 96000.0, stage, true);

    EXPECT_EQ(lastCall.channel, &recorder);
    EXPECT_EQ(lastCall.knobs.gain, 0.1);
    EXPECT_EQ(lastCall.knobs.bass, 0.2);
    EXPECT_EQ(lastCall.knobs.middle, 0.3);
    EXPECT_EQ(lastCall.knobs.treble, 0.4);
    EXPECT_EQ(lastCall.knobs.volume, 0.5);
    EXPECT_EQ(lastCall.sampleRate, 96000.0);
    EXPECT_EQ(lastCall.stage, &stage);
    EXPECT_TRUE(lastCall.fullRebuild);
    EXPECT_EQ(stage.outputFactor, 1.0);

    setupPreamp(recorder, knobs, 96000.0, stage, false);
    EXPECT_FALSE(lastCall.fullRebuild);
}

TEST(PreampStage, passesTheSignalThroughBeforeItsFirstSetup)
{
    PreampStage stage(triodeModel());
    EXPECT_EQ(stage.solver(0.3, stage, iterations, tolerance), 0.3);
}

TEST(PreampStage, everyChannelRunsItsOwnCircuit)
{
    const int32_t layouts[4] = {PreampLayoutCh1Ch2::layoutId, PreampLayoutCh1Ch2::layoutId,
                                PreampLayoutCh3::layoutId, PreampLayoutCh4::layoutId};
    std::array<double, 4> note{};
    std::array<PreampSolver, 4> solvers{};
    for (int channel : allChannels)
    {
        SCOPED_TRACE(channel);
        PreampStage stage = configuredStage(channel);
        solvers[static_cast<size_t>(channel)] = stage.solver;
        EXPECT_EQ(stage.layoutId, layouts[channel]);
        run(stage, 0, 239);
        note[channel] = stage.solver(guitar(239), stage, iterations, tolerance);
    }
    EXPECT_EQ(configuredStage(0).topologyMode, 0);
    EXPECT_EQ(configuredStage(1).topologyMode, 1);
    // Three solvers (one for "CH1" and "CH2"), four circuits: four different
    // answers to the same note.
    EXPECT_EQ(solvers[0], solvers[1]);
    for (int a = 0; a < 4; ++a)
    {
        EXPECT_NE(solvers[static_cast<size_t>(a)], solvePreampPassThrough) << a;
        for (int b = std::max(a + 1, 2); b < 4; ++b)
            EXPECT_NE(solvers[static_cast<size_t>(a)], solvers[static_cast<size_t>(b)]) << a << " " << b;
        for (int b = a + 1; b < 4; ++b)
            EXPECT_NE(note[a], note[b]) << a << " " << b;
    }
}

TEST(PreampStage, knobChangeSwapsCoefficientsWithoutResettingTheState)
{
    for (int channel : allChannels)
    {
        SCOPED_TRACE(channel);
        PreampStage running = configuredStage(channel);
        run(running, 0, 240);

        // Same knobs without full rebuild: the run continues bit for bit.
        PreampStage refreshed = running;
        configure(refreshed, channel, PreampKnobs{}, false);
        expectSameDeviceVoltages(refreshed, running);
        PreampStage uninterrupted = running;
        for (int n = 240; n < 480; ++n)
            ASSERT_EQ(refreshed.solver(guitar(n), refreshed, iterations, tolerance),
                      uninterrupted.solver(guitar(n), uninterrupted, iterations, tolerance));

        // Another gain: the state stays, the sound changes.
        PreampKnobs louder;
        louder.gain = 90;
        PreampStage turned = running;
        configure(turned, channel, louder, false);
        expectSameDeviceVoltages(turned, running);
        double difference = 0.0;
        for (int n = 240; n < 480; ++n)
            difference =
                std::max(difference, std::abs(turned.solver(guitar(n), turned, iterations, tolerance) -
                                              running.solver(guitar(n), running, iterations, tolerance)));
        EXPECT_GT(difference, 1.0);
    }
}

// "CH3" and "CH4" have no volume control: whatever volume reaches their
// setup, a refresh leaves the sound as it was.
TEST(PreampStage, volumeOfChannelsThreeAndFourRefreshesWithoutChangingTheSound)
{
    for (int channel : {2, 3})
    {
        SCOPED_TRACE(channel);
        PreampStage running = configuredStage(channel);
        run(running, 0, 240);
        PreampStage uninterrupted = running;
        const PreampChannel& ch = preampChannels()[static_cast<size_t>(channel)];
        PreampKnobPositions turned = preampKnobPositions(PreampKnobs{}, ch);
        turned.volume = 0.999;
        setupPreamp(ch, turned, rate, running, false);
        for (int n = 240; n < 480; ++n)
            ASSERT_EQ(running.solver(guitar(n), running, iterations, tolerance),
                      uninterrupted.solver(guitar(n), uninterrupted, iterations, tolerance));

        // Nor does a full rebuild with another volume start anywhere else.
        PreampStage rebuilt(triodeModel());
        setupPreamp(ch, turned, rate, rebuilt, true);
        expectSameDeviceVoltages(rebuilt, configuredStage(channel));
    }
}

TEST(PreampStage, fullRebuildReturnsToTheOperatingPointOfTheSelectedChannel)
{
    for (int channel : allChannels)
    {
        SCOPED_TRACE(channel);
        PreampStage stage = configuredStage(channel);
        run(stage, 0, 240);
        configure(stage, channel, PreampKnobs{}, true);
        expectSameDeviceVoltages(stage, configuredStage(channel));
    }
}

// What a channel selection during playback does to a stage: a new setup
// with a full rebuild, from whatever state the previous circuit was in.
TEST(PreampStage, switchingAmongAllFourChannelsStartsEachFromItsOperatingPointAndStaysFinite)
{
    PreampStage stage = configuredStage(0);
    const int order[] = {2, 3, 1, 3, 0, 2, 1, 0, 3, 2, 2, 1};
    int n = 0;
    for (int channel : order)
    {
        SCOPED_TRACE(channel);
        // Mid-note, driven hard (3 V peak).
        for (const int end = n + 480; n < end; ++n)
            ASSERT_TRUE(std::isfinite(stage.solver(10.0 * guitar(n), stage, iterations, tolerance)));
        configure(stage, channel, PreampKnobs{}, true);
        EXPECT_EQ(stage.outputFactor, 1.0);
        expectSameDeviceVoltages(stage, configuredStage(channel));
    }
    for (const int end = n + 480; n < end; ++n)
        ASSERT_TRUE(std::isfinite(stage.solver(10.0 * guitar(n), stage, iterations, tolerance)));
}

// A refresh that finds no state of its own circuit (no setup yet, or another
// circuit) starts from the operating point instead of running on a foreign
// state.
TEST(PreampStage, refreshWithoutStateOfItsCircuitStartsFromTheOperatingPoint)
{
    for (int channel : allChannels)
    {
        SCOPED_TRACE(channel);
        const PreampStage expected = configuredStage(channel);

        PreampStage blank(triodeModel());
        configure(blank, channel, PreampKnobs{}, false);
        expectSameDeviceVoltages(blank, expected);

        // The neighbouring channel: "CH2" state for "CH1" (same layout, other
        // topology), another solver's layout for the rest.
        const int other = channel == 0 ? 1 : (channel + 1) % 4;
        PreampStage foreign = configuredStage(other);
        run(foreign, 0, 240);
        configure(foreign, channel, PreampKnobs{}, false);
        expectSameDeviceVoltages(foreign, expected);
        EXPECT_EQ(foreign.topologyMode, expected.topologyMode);
    }
}

TEST(PreampStage, oneIterationPerSampleStillReturnsFiniteSamples)
{
    for (int channel : allChannels)
    {
        SCOPED_TRACE(channel);
        PreampStage stage = configuredStage(channel);
        for (int n = 0; n < 480; ++n)
        {
            ASSERT_TRUE(std::isfinite(stage.solver(guitar(n), stage, 1, tolerance)));
            // A sample the one iteration leaves moving goes on in the fallback, up to its cap.
            ASSERT_GE(stage.lastIterations, 1);
            ASSERT_LE(stage.lastIterations, preampIterationCap(1));
        }
    }
}

TEST(PreampStage, nonFiniteInputSampleLeavesTheCircuitRunning)
{
    for (int channel : allChannels)
    {
        SCOPED_TRACE(channel);
        PreampStage stage = configuredStage(channel);
        PreampStage clean = stage;
        run(stage, 0, 100);
        run(clean, 0, 100);
        // A NaN or infinite sample acts as 0 V; the circuit goes on from a valid state.
        EXPECT_EQ(stage.solver(std::nan(""), stage, iterations, tolerance),
                  clean.solver(0.0, clean, iterations, tolerance));
        EXPECT_EQ(stage.solver(INFINITY, stage, iterations, tolerance),
                  clean.solver(0.0, clean, iterations, tolerance));
        for (int n = 102; n < 200; ++n)
            ASSERT_EQ(stage.solver(guitar(n), stage, iterations, tolerance),
                      clean.solver(guitar(n), clean, iterations, tolerance));
    }
}

// A chain takes what its sections hold from the samples before (the last
// sweep's elimination, the lines the last sample ended on) only where it is
// what they would compute: with the baseline kernels a chain that forgets it
// before every sample gives the same samples bit for bit, alone and as a
// pair. In either kernel set the samples do not depend on how the runs are
// cut: one sample per call gives what one long call gives (a pair starts
// every run without the held state, a single chain keeps it).
TEST(PreampStage, reusedEliminationsAndLinesGiveTheSamplesOfAFreshSolve)
{
    constexpr int length = 4800;
    std::vector<double> in(length);
    for (int n = 0; n < length; ++n)
        in[static_cast<std::size_t>(n)] = 4.0 * guitar(n); // into clipping
    const auto expectSame = [](const std::vector<double>& a, const std::vector<double>& b, const char* what)
    {
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(a[i], b[i]) << what << ", sample " << i;
    };
    for (const bool fused : {false, true})
    {
        allowFusedKernels(fused);
        for (int channel : allChannels)
        {
            SCOPED_TRACE(testing::Message() << "fused " << fused << ", channel " << channel);
            const PreampStage fresh = configuredStage(channel);

            PreampStage whole = fresh, cut = fresh, forgetful = fresh;
            std::vector<double> y = in, yCut = in, yFresh = in;
            whole.blockSolver(y.data(), length, whole, iterations, tolerance);
            for (double& x : yCut)
                cut.blockSolver(&x, 1, cut, iterations, tolerance);
            for (double& x : yFresh)
            {
                forgetful.reuse = ChainReuse{};
                forgetful.blockSolver(&x, 1, forgetful, iterations, tolerance);
            }
            expectSame(y, yCut, "runs of one sample");
            if (!fused)
                expectSame(y, yFresh, "solved afresh");

            PreampStage a = fresh, b = fresh, c = fresh, d = fresh;
            std::vector<double> pairA = in, pairB(in.rbegin(), in.rend());
            std::vector<double> cutA = pairA, cutB = pairB;
            solvePreampBlockPair(a, b, pairA.data(), pairB.data(), length, iterations, tolerance);
            for (std::size_t i = 0; i < in.size(); ++i)
                solvePreampBlockPair(c, d, &cutA[i], &cutB[i], 1, iterations, tolerance);
            expectSame(pairA, cutA, "pair, first lane, runs of one sample");
            expectSame(pairB, cutB, "pair, second lane, runs of one sample");
            if (!fused)
            {
                expectSame(pairA, yFresh, "pair, first lane, solved afresh");
                std::vector<double> alone(in.rbegin(), in.rend());
                PreampStage e = fresh;
                for (double& x : alone)
                {
                    e.reuse = ChainReuse{};
                    e.blockSolver(&x, 1, e, iterations, tolerance);
                }
                expectSame(pairB, alone, "pair, second lane, solved afresh");
            }
        }
    }
    allowFusedKernels(true);
}
