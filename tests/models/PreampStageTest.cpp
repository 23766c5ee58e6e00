#include "models/PreampStage.h"
#include "models/KernelSet.h"
#include "models/PreampCh1Ch2.h"
#include "models/PreampCh3.h"
#include "models/PreampCh4.h"
#include "models/PreampChain.h"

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

using Record = std::array<uint8_t, 28>;

constexpr int allChannels[] = {0, 1, 2, 3};

Record channelRecord(int channel)
{
    Record r{};
    for (int i = 0; i <= 14; ++i)
        r[i] = 50;
    r[7] = channel == 3 ? 4 : 0;
    r[12] = channel < 2 ? 50 : 0; // "CH3" and "CH4" have no applied Volume
    r[15] = channel == 1 ? 1 : 0;
    return r;
}

PreampStage configuredStage(int channel, const Record& record)
{
    PreampStage stage(triodeModel());
    stage.setup = preampSetupForChannel(channel);
    dispatchPreampSetup(record.data(), rate, stage, true);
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
    uint8_t variant;
    double gain, bass, middle, treble;
    double extras[3];
    const uint8_t* channelFlag;
    double sampleRate;
    PreampStage* stage;
    bool fullRebuild;
};
SetupCall lastCall;

void recordingSetup(uint8_t variant, double gain, double bass, double middle, double treble,
                    const double* extras, const uint8_t* channelFlag, double sampleRate, PreampStage& stage,
                    bool fullRebuild)
{
    lastCall = {variant,     gain,       bass,   middle,     treble, {extras[0], extras[1], extras[2]},
                channelFlag, sampleRate, &stage, fullRebuild};
    stage.outputFactor = 0.25;
}
} // namespace

TEST(PreampStage, dispatchMapsTheAppliedBytesOntoTheSetupCall)
{
    Record r{};
    r[7] = 4;
    r[8] = 0;   // gain: clamped up to 0.001
    r[9] = 100; // bass: clamped down to 0.999
    r[10] = 37;
    r[11] = 50;
    r[12] = 73;
    r[13] = r[14] = 0;
    r[15] = 1;
    r[0] = r[1] = r[2] = r[3] = r[4] = 99; // knob bytes are not the applied copy

    PreampStage stage(triodeModel());
    stage.setup = recordingSetup;
    dispatchPreampSetup(r.data(), 96000.0, stage, true);

    EXPECT_EQ(lastCall.variant, 4);
    EXPECT_EQ(lastCall.gain, 0.001);
    EXPECT_EQ(lastCall.bass, 0.999);
    EXPECT_EQ(lastCall.middle, 37 * 0.01);
    EXPECT_EQ(lastCall.treble, 0.5);
    EXPECT_EQ(lastCall.extras[0], 73 * 0.01);
    EXPECT_EQ(lastCall.extras[1], 0.001);
    EXPECT_EQ(lastCall.extras[2], 0.001);
    EXPECT_EQ(lastCall.channelFlag, r.data() + 15);
    EXPECT_EQ(lastCall.sampleRate, 96000.0);
    EXPECT_EQ(lastCall.stage, &stage);
    EXPECT_TRUE(lastCall.fullRebuild);
    EXPECT_EQ(stage.outputFactor, 1.0);

    dispatchPreampSetup(r.data(), 96000.0, stage, false);
    EXPECT_FALSE(lastCall.fullRebuild);
}

TEST(PreampStage, passesTheSignalThroughBeforeItsFirstSetup)
{
    PreampStage stage(triodeModel());
    EXPECT_EQ(stage.solver(0.3, stage, iterations, tolerance), 0.3);
}

TEST(PreampStage, everyChannelRunsItsOwnCircuit)
{
    const PreampSetup setups[4] = {setupPreampCh1Ch2, setupPreampCh1Ch2, setupPreampCh3, setupPreampCh4};
    const int32_t layouts[4] = {PreampLayoutCh1Ch2::layoutId, PreampLayoutCh1Ch2::layoutId,
                                PreampLayoutCh3::layoutId, PreampLayoutCh4::layoutId};
    std::array<double, 4> note{};
    std::array<PreampSolver, 4> solvers{};
    for (int channel : allChannels)
    {
        SCOPED_TRACE(channel);
        EXPECT_EQ(preampSetupForChannel(channel), setups[channel]);
        PreampStage stage = configuredStage(channel, channelRecord(channel));
        solvers[static_cast<size_t>(channel)] = stage.solver;
        EXPECT_EQ(stage.layoutId, layouts[channel]);
        run(stage, 0, 239);
        note[channel] = stage.solver(guitar(239), stage, iterations, tolerance);
    }
    EXPECT_EQ(configuredStage(0, channelRecord(0)).topologyMode, 0);
    EXPECT_EQ(configuredStage(1, channelRecord(1)).topologyMode, 1);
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
        PreampStage running = configuredStage(channel, channelRecord(channel));
        run(running, 0, 240);

        // Same knobs without full rebuild: the run continues bit for bit.
        PreampStage refreshed = running;
        dispatchPreampSetup(channelRecord(channel).data(), rate, refreshed, false);
        expectSameDeviceVoltages(refreshed, running);
        PreampStage uninterrupted = running;
        for (int n = 240; n < 480; ++n)
            ASSERT_EQ(refreshed.solver(guitar(n), refreshed, iterations, tolerance),
                      uninterrupted.solver(guitar(n), uninterrupted, iterations, tolerance));

        // Another gain: the state stays, the sound changes.
        Record louder = channelRecord(channel);
        louder[8] = 90;
        PreampStage turned = running;
        dispatchPreampSetup(louder.data(), rate, turned, false);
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
        PreampStage running = configuredStage(channel, channelRecord(channel));
        run(running, 0, 240);
        PreampStage uninterrupted = running;
        Record turned = channelRecord(channel);
        turned[4] = turned[12] = 100;
        dispatchPreampSetup(turned.data(), rate, running, false);
        for (int n = 240; n < 480; ++n)
            ASSERT_EQ(running.solver(guitar(n), running, iterations, tolerance),
                      uninterrupted.solver(guitar(n), uninterrupted, iterations, tolerance));

        // Nor does a full rebuild with another volume start anywhere else.
        expectSameDeviceVoltages(configuredStage(channel, turned),
                                 configuredStage(channel, channelRecord(channel)));
    }
}

TEST(PreampStage, fullRebuildReturnsToTheOperatingPointOfTheSelectedChannel)
{
    for (int channel : allChannels)
    {
        SCOPED_TRACE(channel);
        PreampStage stage = configuredStage(channel, channelRecord(channel));
        run(stage, 0, 240);
        dispatchPreampSetup(channelRecord(channel).data(), rate, stage, true);
        expectSameDeviceVoltages(stage, configuredStage(channel, channelRecord(channel)));
    }
}

// What a channel selection during playback does to a stage: a new setup
// with a full rebuild, from whatever state the previous circuit was in.
TEST(PreampStage, switchingAmongAllFourChannelsStartsEachFromItsOperatingPointAndStaysFinite)
{
    PreampStage stage = configuredStage(0, channelRecord(0));
    const int order[] = {2, 3, 1, 3, 0, 2, 1, 0, 3, 2, 2, 1};
    int n = 0;
    for (int channel : order)
    {
        SCOPED_TRACE(channel);
        // Mid-note, driven hard (3 V peak).
        for (const int end = n + 480; n < end; ++n)
            ASSERT_TRUE(std::isfinite(stage.solver(10.0 * guitar(n), stage, iterations, tolerance)));
        stage.setup = preampSetupForChannel(channel);
        dispatchPreampSetup(channelRecord(channel).data(), rate, stage, true);
        EXPECT_EQ(stage.outputFactor, 1.0);
        expectSameDeviceVoltages(stage, configuredStage(channel, channelRecord(channel)));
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
        const PreampStage expected = configuredStage(channel, channelRecord(channel));

        PreampStage blank(triodeModel());
        blank.setup = preampSetupForChannel(channel);
        dispatchPreampSetup(channelRecord(channel).data(), rate, blank, false);
        expectSameDeviceVoltages(blank, expected);

        // The neighbouring channel: "CH2" state for "CH1" (same layout, other
        // topology), another solver's layout for the rest.
        const int other = channel == 0 ? 1 : (channel + 1) % 4;
        PreampStage foreign = configuredStage(other, channelRecord(other));
        run(foreign, 0, 240);
        foreign.setup = preampSetupForChannel(channel);
        dispatchPreampSetup(channelRecord(channel).data(), rate, foreign, false);
        expectSameDeviceVoltages(foreign, expected);
        EXPECT_EQ(foreign.topologyMode, expected.topologyMode);
    }
}

TEST(PreampStage, oneIterationPerSampleStillReturnsFiniteSamples)
{
    for (int channel : allChannels)
    {
        SCOPED_TRACE(channel);
        PreampStage stage = configuredStage(channel, channelRecord(channel));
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
        PreampStage stage = configuredStage(channel, channelRecord(channel));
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
            const PreampStage fresh = configuredStage(channel, channelRecord(channel));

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
