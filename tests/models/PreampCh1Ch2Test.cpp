#include "DenseChainSolve.h"
#include "PreampChannelSetup.h"

#include "models/PreampCh1Ch2.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double pi = 3.14159265358979323846;
using preampsetup::configure; // "CH1" 0, "CH2" 1
using preampsetup::freshStage;
using preampsetup::iterations;
using preampsetup::tolerance;
using preampsetup::triodeModel;

double sine(int n)
{
    return 0.5 * std::sin(2.0 * pi * 1000.0 * n / 48000.0);
}

// A printed value and the half unit of its last digit.
struct Printed
{
    double value;
    double halfUnit;
};

// A reference output sample: its printed value, half a unit of the last
// printed digit, and an allowance for the triode tables where that is needed.
// Our triode tables come from their laws, which match the reference tables to
// about 1e-5 (grid) and 2e-6 (plate) relative; perturbing the tables within
// those bounds moves these samples by up to 8e-5 V. Every sample lies within
// half a unit of its printed digit except CH1 at n = 36, which comes out at
// 18.13846 against 18.139.
struct Sample
{
    double value;
    double halfUnit;
    double tableAllowance = 0.0;
};

struct TriodeVoltages
{
    Printed grid, cathode, plate;
};

struct ChannelReference
{
    const char* name;
    int channel;
    int operatingPointIterations;
    TriodeVoltages v1, v2, v3;
    Printed followerCathode;       // halfUnit 0: no follower
    std::array<Sample, 4> samples; // outputs at n = 12, 24, 36, 47
};

const ChannelReference references[] = {
    {"CH1",
     0,
     6,
     {{-0.0381, 5e-5}, {1.0114, 5e-5}, {173.58, 5e-3}},
     {{-0.0045, 5e-5}, {1.3593, 5e-5}, {192.13, 5e-3}},
     {{-0.0032, 5e-5}, {2.0561, 5e-5}, {231.47, 5e-3}},
     {0.0, 0.0},
     {{{-17.474, 5e-4}, {11.366, 5e-4}, {18.139, 5e-4, 8e-5}, {-8.3614, 5e-5}}}},
    {"CH2",
     1,
     5,
     {{-0.0012, 5e-5}, {3.0607, 5e-5}, {317.39, 5e-3}},
     {{-0.0018, 5e-5}, {1.6612, 5e-5}, {219.84, 5e-3}},
     {{-0.0032, 5e-5}, {2.4690, 5e-5}, {275.70, 5e-3}},
     {219.26, 5e-3},
     {{{-12.699, 5e-4}, {0.88595, 5e-6}, {17.496, 5e-4}, {6.3633, 5e-5}}}},
};

class PreampCh1Ch2Reference : public testing::TestWithParam<ChannelReference>
{
};

void expectTriode(const TriodeStage& t, const TriodeVoltages& r, const char* which)
{
    SCOPED_TRACE(which);
    // Within the printed precision: half a unit of the last printed digit.
    EXPECT_NEAR(t.v[0], r.grid.value, r.grid.halfUnit);
    EXPECT_NEAR(t.v[1], r.cathode.value, r.cathode.halfUnit);
    EXPECT_NEAR(t.v[2], r.plate.value, r.plate.halfUnit);
}
} // namespace

TEST_P(PreampCh1Ch2Reference, operatingPointWithKnobsAtMidMatchesReference)
{
    const ChannelReference& ref = GetParam();
    PreampStage stage = freshStage(ref.channel);
    const PreampLayoutCh1Ch2& l = stage.layout<PreampLayoutCh1Ch2>();

    EXPECT_EQ(stage.topologyMode, ref.channel);
    EXPECT_EQ(stage.operatingPointIterations, ref.operatingPointIterations);
    expectTriode(l.v1, ref.v1, "V1");
    expectTriode(l.v2, ref.v2, "V2");
    expectTriode(l.v3, ref.v3, "V3");
    if (ref.followerCathode.halfUnit > 0.0)
    {
        EXPECT_NEAR(l.follower.v[1], ref.followerCathode.value, ref.followerCathode.halfUnit);
        EXPECT_EQ(l.follower.v[0], l.v2.v[2]);
    }
}

TEST_P(PreampCh1Ch2Reference, sineRunAfterFullRebuildMatchesReferenceSamples)
{
    const ChannelReference& ref = GetParam();
    PreampStage stage = freshStage(ref.channel);
    constexpr int checked[4] = {12, 24, 36, 47};
    int next = 0;
    for (int n = 0; n <= 47; ++n)
    {
        const double y = stage.solver(sine(n), stage, iterations, tolerance);
        if (n == checked[next])
        {
            SCOPED_TRACE(n);
            const Sample& expected = ref.samples[next];
            EXPECT_NEAR(y, expected.value, expected.halfUnit + expected.tableAllowance);
            ++next;
        }
    }
}

// The chain elimination solves each iteration's linear system exactly.
TEST_P(PreampCh1Ch2Reference, oneChainIterationEqualsDenseSolveOfTheLinearisedNetwork)
{
    const ChannelReference& ref = GetParam();
    densechain::expectOneIterationEqualsDenseSolve(
        freshStage(ref.channel),
        [](PreampStage& stage, auto&& f)
        { return visitChainCh1Ch2(stage.layout<PreampLayoutCh1Ch2>(), stage.topologyMode, f); },
        1234u + ref.channel);
    PreampKnobs turned;
    turned.gain = 80;
    densechain::expectRunningIterationsEqualDenseSolve(
        freshStage(ref.channel),
        [](PreampStage& stage, auto&& f)
        { return visitChainCh1Ch2(stage.layout<PreampLayoutCh1Ch2>(), stage.topologyMode, f); },
        [&](PreampStage& stage) { configure(stage, ref.channel, turned, false); });
}

TEST_P(PreampCh1Ch2Reference, silentInputKeepsTheOutputAtZeroVolts)
{
    PreampStage stage = freshStage(GetParam().channel);
    double largest = 0.0;
    for (int n = 0; n < 4800; ++n)
        largest = std::max(largest, std::abs(stage.solver(0.0, stage, iterations, tolerance)));
    // The operating point holds every node to 0.1 mV; o1 sees at most that
    // residue through the 0.1 uF coupling capacitor.
    EXPECT_LT(largest, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Channels, PreampCh1Ch2Reference, testing::ValuesIn(references),
                         [](const testing::TestParamInfo<ChannelReference>& info)
                         { return info.param.name; });

TEST(PreampComponentsCh1Ch2, gainAndVolumeAtMinimumLeaveAboutOneKiloohmBelowTheWiper)
{
    const PreampComponentsCh1Ch2 c = preampComponentsCh1Ch2(false, 0.001, 0.5, 0.5, 0.5, 0.001);
    // AudioTaper(0.001) = 0.001 + 0.008 * 0.001 in single-precision table values.
    EXPECT_NEAR(c.gainLower, 1008.0, 1e-3);
    EXPECT_NEAR(c.gainUpper, 998992.0, 1e-3);
    EXPECT_NEAR(c.volumeLower, 1008.0, 1e-3);
    EXPECT_NEAR(c.volumeUpper, 998992.0, 1e-3);

    const PreampComponentsCh1Ch2 ch2 = preampComponentsCh1Ch2(true, 0.001, 0.5, 0.5, 0.5, 0.5);
    // The "CH2" gain pot is 500 kOhm.
    EXPECT_NEAR(ch2.gainLower, 504.0, 1e-3);
}

TEST(PreampComponentsCh1Ch2, volumeAtMaximumFollowsTheLastTaperSegment)
{
    const PreampComponentsCh1Ch2 c = preampComponentsCh1Ch2(false, 0.5, 0.5, 0.5, 0.5, 0.999);
    // Table values are single precision: 1e-6 relative.
    EXPECT_NEAR(c.volumeLower, (0.43425 + 0.5605 * 0.999) * 1e6, 1.0);
}

TEST(PreampComponentsCh1Ch2, ch1MiddleAtMaximumPutsTwentyFiveOhmsInSeriesWithTheBass)
{
    const PreampComponentsCh1Ch2 c = preampComponentsCh1Ch2(false, 0.5, 0.5, 0.999, 0.5, 0.5);
    EXPECT_NEAR(c.lowerLeg, 24975.0, 1e-6);
    // Bass at mid: AudioTaper(0.5) = 0.09375 of 1 MOhm.
    EXPECT_NEAR(c.bassLeg, 93750.0 + 25.0, 1e-6);
}

TEST(PreampComponentsCh1Ch2, ch2IgnoresTheMiddleKnob)
{
    PreampKnobs low, high;
    low.middle = 0;
    high.middle = 100;
    PreampStage a(triodeModel()), b(triodeModel());
    configure(a, 1, low, true);
    configure(b, 1, high, true);
    for (int n = 0; n < 200; ++n)
        ASSERT_EQ(a.solver(sine(n), a, iterations, tolerance), b.solver(sine(n), b, iterations, tolerance));
}
