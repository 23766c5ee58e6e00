#include "RealChain.h"

#include "engine/ChannelChain.h"

#include "models/PreampChannels.h"
#include "models/TriodeModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
// Stand-in preamps whose output is easy to predict.
double doublingPreamp(double x, PreampStage&, int, double)
{
    return 2.0 * x;
}
double triplingPreamp(double x, PreampStage&, int, double)
{
    return 3.0 * x;
}
void doublingPreampBlock(double* x, int count, PreampStage&, int, double)
{
    for (int i = 0; i < count; ++i)
        x[i] *= 2.0;
}
void triplingPreampBlock(double* x, int count, PreampStage&, int, double)
{
    for (int i = 0; i < count; ++i)
        x[i] *= 3.0;
}

struct ChainFixture : ::testing::Test
{
    TriodeModel triodes;
    ChannelChain chain{triodes};
    ChainSettings settings;

    void SetUp() override
    {
        settings.fades = {8, 4, 6}; // short glides, fades and warm-ups, in samples
        for (auto& p : chain.preamp)
        {
            p.solver = doublingPreamp;
            p.blockSolver = doublingPreampBlock;
        }
        PowerAmpDesign design;
        for (auto& a : chain.powerAmp)
        {
            a.loadDesign(design);
            a.update(0.3, 0.5, 0.5, 48000.0, true);
        }
        for (auto& d : chain.drive)
            d.update(DriveType::TS, 0.001, 0.5, 48000.0, true);
        allSectionsOff();
    }

    void allSectionsOff()
    {
        for (SectionFades* f : {&chain.driveFades, &chain.preampFades, &chain.powerAmpFades})
            f->setOnAtOnce(false);
    }

    std::vector<double> run(std::vector<double> x)
    {
        chain.process(x.data(), static_cast<int>(x.size()), settings);
        return x;
    }
};
} // namespace

TEST_F(ChainFixture, withEverySectionOffAppliesOnlyTheGainsAndTheClamp)
{
    chain.inputGain.jumpTo(std::pow(10.0f, 6.0f / 20.0f));
    chain.outputGain.jumpTo(std::pow(10.0f, -3.0f / 20.0f));
    const float inputs[] = {0.0f, 0.25f, -0.5f, 1.0f, -0.001f};
    float samples[5];
    std::copy(std::begin(inputs), std::end(inputs), samples);
    EXPECT_FALSE(chain.process(samples, 5, settings));
    for (int i = 0; i < 5; ++i)
    {
        // Float products, exactly as the single-precision path forms them.
        const float expected = (static_cast<float>(chain.inputGain.value) * inputs[i]) *
                               static_cast<float>(chain.outputGain.value);
        EXPECT_EQ(samples[i], expected);
    }
}

TEST_F(ChainFixture, fullScaleAtPlusThirtyDecibelsIsClampedToSixVolts)
{
    chain.inputGain.jumpTo(std::pow(10.0f, 1.5f));
    chain.outputGain.jumpTo(std::pow(10.0f, 1.5f));
    float f[] = {1.0f, -1.0f, 0.001f};
    double d[] = {1.0, -1.0, 0.001};
    chain.process(f, 3, settings);
    chain.process(d, 3, settings);
    EXPECT_EQ(f[0], 6.0f);
    EXPECT_EQ(f[1], -6.0f);
    EXPECT_NEAR(f[2], 1.0f, 1e-5f); // 31.62^2 * 0.001
    EXPECT_EQ(d[0], 6.0);
    EXPECT_EQ(d[1], -6.0);
}

TEST_F(ChainFixture, preampAloneIsScaledDownToLineLevel)
{
    chain.preampFades.setOnAtOnce(true);
    chain.preampFades.level[0].jumpTo(0.5f);
    const auto y = run({1.0, -0.2});
    EXPECT_DOUBLE_EQ(y[0], 2.0 * (0.5 * 0.05));
    EXPECT_DOUBLE_EQ(y[1], -0.2 * 2.0 * (0.5 * 0.05));

    // With the power amp on, the preamp output keeps its full level.
    chain.powerAmpFades.setOnAtOnce(true);
    EXPECT_NE(run({1.0})[0], 2.0 * 0.5 * 0.05);
}

TEST_F(ChainFixture, singlePrecisionRoundsBetweenSectionsDoubleDoesNot)
{
    chain.preampFades.setOnAtOnce(true);
    chain.preampFades.level[0].jumpTo(0.3f);
    float f[] = {0.1f};
    double d[] = {0.1};
    chain.process(f, 1, settings);
    chain.process(d, 1, settings);
    // Float path: the input stays the float 0.1f and the result is rounded to float.
    EXPECT_EQ(f[0], static_cast<float>(2.0 * static_cast<double>(0.1f) * (static_cast<double>(0.3f) * 0.05)));
    EXPECT_EQ(d[0], 2.0 * 0.1 * (static_cast<double>(0.3f) * 0.05));
    EXPECT_NE(static_cast<double>(f[0]), d[0]);
}

TEST_F(ChainFixture, zeroCountLeavesSamplesUntouched)
{
    float f[] = {0.7f};
    EXPECT_FALSE(chain.process(f, 0, settings));
    EXPECT_FALSE(chain.process(f, -3, settings));
    EXPECT_EQ(f[0], 0.7f);
}

TEST_F(ChainFixture, nonFiniteSamplesBecomeSilenceAndAreReported)
{
    float f[] = {std::numeric_limits<float>::quiet_NaN(), 0.5f, std::numeric_limits<float>::infinity()};
    EXPECT_TRUE(chain.process(f, 3, settings));
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], 0.0f);
}

// A new gain glides in a straight line over the glide length and then is
// exactly the new gain.
TEST_F(ChainFixture, aGainGlidesToItsTargetAndThenHoldsItExactly)
{
    chain.outputGain.glideTo(2.0, settings.fades.gainRamp);
    const auto y = run(std::vector<double>(12, 1.0));
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(y[static_cast<size_t>(i)], 1.0 + (i + 1) / 8.0, 1e-12) << i;
    for (int i = 8; i < 12; ++i)
        EXPECT_EQ(y[static_cast<size_t>(i)], 2.0);
    EXPECT_TRUE(chain.steady());
}

// Switched off, a section fades out of the chain; switched on again after a
// pause, its circuit first runs unheard through its warm-up, then fades in.
TEST_F(ChainFixture, aSectionFadesOutAndWarmsUpBeforeFadingBackIn)
{
    chain.preampFades.setOnAtOnce(true);
    chain.powerAmpFades.setOnAtOnce(false);
    chain.preampFades.level[0].jumpTo(1.0);
    const double scaled = 2.0 * 0.05; // preamp x2 at line level

    chain.preampFades.setOn(false, settings.fades);
    auto y = run(std::vector<double>(6, 1.0));
    for (int i = 0; i < 4; ++i) // 4-sample fade from the preamp to the dry signal
    {
        const double w = 1.0 - (i + 1) / 4.0;
        EXPECT_NEAR(y[static_cast<size_t>(i)], (1.0 - w) * 1.0 + w * scaled, 1e-12) << i;
    }
    EXPECT_EQ(y[5], 1.0);
    EXPECT_TRUE(chain.steady());

    chain.preampFades.setOn(true, settings.fades);
    y = run(std::vector<double>(12, 1.0));
    for (int i = 0; i < 6; ++i) // warm-up: unheard
        EXPECT_EQ(y[static_cast<size_t>(i)], 1.0) << i;
    EXPECT_LT(y[7], 1.0);     // fading in
    EXPECT_EQ(y[11], scaled); // in the chain again
}

// A new circuit (here the preamp with a tripling stand-in) warms up beside the
// playing one unheard, crossfades in, then plays alone.
TEST_F(ChainFixture, aHandoverWarmsTheIncomingCircuitUpThenCrossfades)
{
    chain.preampFades.setOnAtOnce(true);
    chain.preampFades.level[0].jumpTo(1.0);
    chain.preamp[1].solver = triplingPreamp;
    chain.preamp[1].blockSolver = triplingPreampBlock;
    chain.preampFades.beginHandover(1.0, settings.fades);
    const auto y = run(std::vector<double>(12, 1.0));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(y[static_cast<size_t>(i)], 2.0 * 0.05) << i;
    for (int i = 6; i < 10; ++i)
    {
        const double w = (i - 5) / 4.0;
        EXPECT_NEAR(y[static_cast<size_t>(i)], ((1.0 - w) * 2.0 + w * 3.0) * 0.05, 1e-12) << i;
    }
    EXPECT_DOUBLE_EQ(y[11], 3.0 * 0.05);
    ASSERT_TRUE(chain.preampFades.handoverComplete());
    chain.preampFades.finishHandover();
    EXPECT_EQ(chain.preampFades.playing, 1);
    EXPECT_TRUE(chain.steady());
    EXPECT_EQ(run({1.0})[0], 3.0 * 0.05);
}

namespace
{
template <typename Sample> std::vector<Sample> note(int n, double frequency)
{
    std::vector<Sample> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<size_t>(i)] =
            static_cast<Sample>(0.4 * std::sin(6.283185307179586 * frequency * i / 48000.0));
    return x;
}

template <typename Sample> class ChainPair : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(ChainPair, SampleTypes);
} // namespace

// Left and right side by side give what each chain gives alone (to the
// rounding that fused multiply-adds may change).
TYPED_TEST(ChainPair, givesWhatEachChainGivesAlone)
{
    RealChain left, right, leftAlone, rightAlone;
    ChainSettings settings;
    auto a = note<TypeParam>(2000, 110.0), b = note<TypeParam>(2000, 164.8);
    auto a1 = a, b1 = b;
    for (int done = 0; done < 2000; done += 50)
    {
        ChannelChain::processPair(left.chain, right.chain, a.data() + done, b.data() + done, 50, settings);
        leftAlone.chain.process(a1.data() + done, 50, settings);
        rightAlone.chain.process(b1.data() + done, 50, settings);
    }
    double peak = 0.0, error = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = std::max({peak, std::abs(static_cast<double>(a1[i])), std::abs(static_cast<double>(b1[i]))});
        error = std::max({error, std::abs(static_cast<double>(a[i]) - a1[i]),
                          std::abs(static_cast<double>(b[i]) - b1[i])});
    }
    ASSERT_GT(peak, 1e-3);
    EXPECT_LE(error, 1e-6 * peak);
}

// A non-finite sample is reported for the chain that produced it only, so the
// other channel is not restarted with it. All sections out: the chain is its
// gains, so a NaN reaches the output.
TYPED_TEST(ChainPair, reportsANonFiniteSampleForTheChainThatProducedItOnly)
{
    RealChain left, right;
    for (ChannelChain* c : {&left.chain, &right.chain})
        for (SectionFades* f : {&c->driveFades, &c->preampFades, &c->powerAmpFades})
            f->setOnAtOnce(false);
    ChainSettings settings;
    for (const bool leftBad : {true, false})
    {
        auto a = note<TypeParam>(64, 110.0), b = note<TypeParam>(64, 164.8);
        (leftBad ? a : b)[10] = std::numeric_limits<TypeParam>::quiet_NaN();
        const auto faults =
            ChannelChain::processPair(left.chain, right.chain, a.data(), b.data(), 64, settings);
        EXPECT_EQ(faults.a, leftBad);
        EXPECT_EQ(faults.b, !leftBad);
        EXPECT_TRUE(std::isfinite(static_cast<double>((leftBad ? a : b)[10])));
    }
}

namespace
{
// Control changes at fixed samples, as the processor's ticks make them: an
// input gain glide, the drive switched off (a fade) and an output gain glide,
// each ending well inside the stretch before the next change.
struct ChainChange
{
    int at;
    void (*apply)(ChannelChain&, const ChainSettings&);
};
const ChainChange chainChanges[] = {
    {500, [](ChannelChain& c, const ChainSettings& s) { c.inputGain.glideTo(2.0, s.fades.gainRamp); }},
    {2100, [](ChannelChain& c, const ChainSettings& s) { c.driveFades.setOn(false, s.fades); }},
    {3500, [](ChannelChain& c, const ChainSettings& s) { c.outputGain.glideTo(1.5, s.fades.gainRamp); }},
};
constexpr int changedLength = 5000;

// The chains (one, or a pair) over a note with the changes above, each
// stretch between two changes cut into runs of runLength (0: one run).
template <typename Sample> std::array<std::vector<Sample>, 2> renderChanged(bool pair, int runLength)
{
    RealChain left, right;
    ChainSettings settings;
    PairForms forms;
    std::array<std::vector<Sample>, 2> y = {note<Sample>(changedLength, 110.0),
                                            note<Sample>(changedLength, 164.8)};
    size_t next = 0;
    for (int start = 0; start < changedLength;)
    {
        for (; next < std::size(chainChanges) && chainChanges[next].at == start; ++next)
            for (RealChain* c : {&left, &right})
                chainChanges[next].apply(c->chain, settings);
        const int end = next < std::size(chainChanges) ? chainChanges[next].at : changedLength;
        const int count = runLength > 0 ? std::min(runLength, end - start) : end - start;
        if (pair)
            ChannelChain::processPair(left.chain, right.chain, y[0].data() + start, y[1].data() + start,
                                      count, settings, &forms);
        else
            left.chain.process(y[0].data() + start, count, settings);
        start += count;
    }
    EXPECT_TRUE(left.chain.steady());
    return y;
}
} // namespace

// A glide or fade that ends inside a run: the chain gives the same bits
// whether a stretch is one run or runs of a few samples (the processor cuts
// its runs at the host's blocks and its control ticks), alone and as a pair.
// The per-sample and block functions of the circuits may differ by rounding
// (KernelSet.h), so each sample must meet the same one however it is cut.
TYPED_TEST(ChainPair, aStretchGivesTheSameBitsHoweverItIsCutIntoRuns)
{
    for (const bool pair : {false, true})
    {
        SCOPED_TRACE(pair ? "pair" : "alone");
        const auto whole = renderChanged<TypeParam>(pair, 0);
        double peak = 0.0;
        for (const TypeParam v : whole[0])
            peak = std::max(peak, std::abs(static_cast<double>(v)));
        ASSERT_GT(peak, 0.1);
        for (const int runLength : {1, 7, 32})
        {
            SCOPED_TRACE(runLength);
            const auto cut = renderChanged<TypeParam>(pair, runLength);
            for (int ch = 0; ch < (pair ? 2 : 1); ++ch)
                for (size_t i = 0; i < whole[0].size(); ++i)
                    ASSERT_EQ(cut[static_cast<size_t>(ch)][i], whole[static_cast<size_t>(ch)][i])
                        << "channel " << ch << ", sample " << i;
        }
    }
}
