#include "models/PreampStage.h"
#include "models/PreampSolverA.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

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

Record channelRecord(int channel)
{
    Record r{};
    for (int i = 0; i <= 14; ++i)
        r[i] = 50;
    r[7] = channel == 3 ? 4 : 0;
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

void expectSameTriodes(const PreampStage& a, const PreampStage& b)
{
    const PreampLayoutA& la = a.layout<PreampLayoutA>();
    const PreampLayoutA& lb = b.layout<PreampLayoutA>();
    for (const auto& pair :
         {std::make_pair(&la.v1, &lb.v1), std::make_pair(&la.v2, &lb.v2), std::make_pair(&la.v3, &lb.v3)})
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(pair.first->v[i], pair.second->v[i]);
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

TEST(PreampStage, channelsOneAndTwoShareTheirSetupWithTheirOwnCircuit)
{
    EXPECT_EQ(preampSetupForChannel(0), setupPreampA);
    EXPECT_EQ(preampSetupForChannel(1), setupPreampA);
    EXPECT_EQ(configuredStage(0, channelRecord(0)).topologyMode, 0);
    EXPECT_EQ(configuredStage(1, channelRecord(1)).topologyMode, 1);
}

// Until their own circuits exist, "CH3" and "CH4" run the "CH1" circuit with
// their Gain, Bass, Middle and Treble and the volume at mid rotation (their
// applied Volume byte is 0).
TEST(PreampStage, channelsThreeAndFourSoundThroughTheFirstChannelCircuit)
{
    PreampStage reference = configuredStage(0, channelRecord(0));
    for (int channel : {2, 3})
    {
        SCOPED_TRACE(channel);
        Record r = channelRecord(channel);
        r[12] = 0;
        PreampStage stage = configuredStage(channel, r);
        PreampStage expected = reference;
        EXPECT_EQ(stage.topologyMode, 0);
        for (int n = 0; n < 480; ++n)
            ASSERT_EQ(stage.solver(guitar(n), stage, iterations, tolerance),
                      expected.solver(guitar(n), expected, iterations, tolerance));
    }
}

TEST(PreampStage, knobChangeSwapsCoefficientsWithoutResettingTheState)
{
    for (int channel : {0, 1})
    {
        SCOPED_TRACE(channel);
        PreampStage running = configuredStage(channel, channelRecord(channel));
        run(running, 0, 240);

        // Same knobs without full rebuild: the run continues bit for bit.
        PreampStage refreshed = running;
        dispatchPreampSetup(channelRecord(channel).data(), rate, refreshed, false);
        expectSameTriodes(refreshed, running);
        PreampStage uninterrupted = running;
        for (int n = 240; n < 480; ++n)
            ASSERT_EQ(refreshed.solver(guitar(n), refreshed, iterations, tolerance),
                      uninterrupted.solver(guitar(n), uninterrupted, iterations, tolerance));

        // Another gain: the state stays, the sound changes.
        Record louder = channelRecord(channel);
        louder[8] = 90;
        PreampStage turned = running;
        dispatchPreampSetup(louder.data(), rate, turned, false);
        expectSameTriodes(turned, running);
        double difference = 0.0;
        for (int n = 240; n < 480; ++n)
            difference =
                std::max(difference, std::abs(turned.solver(guitar(n), turned, iterations, tolerance) -
                                              running.solver(guitar(n), running, iterations, tolerance)));
        EXPECT_GT(difference, 1.0);
    }
}

TEST(PreampStage, fullRebuildReturnsToTheOperatingPointOfTheSelectedChannel)
{
    PreampStage stage = configuredStage(0, channelRecord(0));
    run(stage, 0, 240);

    dispatchPreampSetup(channelRecord(0).data(), rate, stage, true);
    expectSameTriodes(stage, configuredStage(0, channelRecord(0)));

    dispatchPreampSetup(channelRecord(1).data(), rate, stage, true);
    EXPECT_EQ(stage.topologyMode, 1);
    expectSameTriodes(stage, configuredStage(1, channelRecord(1)));
}

// A refresh that finds no state of its own circuit (no setup yet, or the
// other topology) starts from the operating point instead of running on a
// foreign state.
TEST(PreampStage, refreshWithoutStateOfItsCircuitStartsFromTheOperatingPoint)
{
    PreampStage blank(triodeModel());
    blank.setup = setupPreampA;
    dispatchPreampSetup(channelRecord(0).data(), rate, blank, false);
    expectSameTriodes(blank, configuredStage(0, channelRecord(0)));

    PreampStage other = configuredStage(0, channelRecord(0));
    run(other, 0, 240);
    dispatchPreampSetup(channelRecord(1).data(), rate, other, false);
    EXPECT_EQ(other.topologyMode, 1);
    expectSameTriodes(other, configuredStage(1, channelRecord(1)));
}

TEST(PreampStage, nonFiniteInputSampleLeavesTheCircuitRunning)
{
    PreampStage stage = configuredStage(0, channelRecord(0));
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
