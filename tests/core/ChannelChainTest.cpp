/*
 * Checks the channel chain on short hand-made buffers, in both float and double. A fixture wires
 * the on/off flags into the controls, swaps the preamp's solver for a plain doubling and loads a
 * default power amp design. Each test then sets gains or flags, runs the chain, which overwrites
 * the buffer in place, and compares the samples with values worked out by hand. The returned flag
 * is checked too: true means non-finite samples were found.
 */
#include "core/ChannelChain.h"

#include "models/TriodeModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A stand-in preamp whose output is easy to predict: twice its input.
double doublingPreamp(double x, PreampStage&, int, double)
{
    return 2.0 * x;
}

struct ChainFixture : ::testing::Test
{
    // The controls keep pointers to these flags, so a test switches a section by assigning here,
    // even between two calls. All start at zero, which is off.
    std::atomic<float> driveOn{0.0f}, preampOn{0.0f}, powerAmpOn{0.0f};
    ChainControls controls;
    TriodeModel triodes;
    DriveStage drive;
    PreampStage preamp{triodes};
    PowerAmpStage powerAmp;

    void SetUp() override
    {
        controls.driveOn = &driveOn;
        controls.preampOn = &preampOn;
        controls.powerAmpOn = &powerAmpOn;
        preamp.solver = doublingPreamp;
        PowerAmpDesign design;
        powerAmp.loadDesign(design);
        powerAmp.update(0.3, 0.5, 0.5, 48000.0, true);
    }
    StageSet stages() { return {drive, preamp, powerAmp}; }
};
} // namespace

TEST_F(ChainFixture, withEverySectionOffAppliesOnlyTheGainsAndTheClamp)
{
    controls.inputGain = std::pow(10.0f, 6.0f / 20.0f);
    controls.outputGain = std::pow(10.0f, -3.0f / 20.0f);
    // Kept apart from the buffer, because processing overwrites its samples and the expected
    // values need the originals.
    const float inputs[] = {0.0f, 0.25f, -0.5f, 1.0f, -0.001f};
    float samples[5];
    std::copy(std::begin(inputs), std::end(inputs), samples);
    EXPECT_FALSE(ChannelChain::process(controls, samples, 5, stages()));
    for (int i = 0; i < 5; ++i)
    {
        // Float products, exactly as the single-precision path forms them.
        const float expected = (controls.inputGain.load() * inputs[i]) * controls.outputGain.load();
        // Exact equality holds only while the products are grouped in this order; another grouping
        // could round differently.
        EXPECT_EQ(samples[i], expected);
    }
}

TEST_F(ChainFixture, fullScaleAtPlusThirtyDecibelsIsClampedToSixVolts)
{
    // 10^1.5 is about 31.62 per gain, so both together give 1000 and a full-scale sample lands far
    // beyond the clamp.
    controls.inputGain = std::pow(10.0f, 1.5f);
    controls.outputGain = std::pow(10.0f, 1.5f);
    float f[] = {1.0f, -1.0f, 0.001f};
    double d[] = {1.0, -1.0, 0.001};
    ChannelChain::process(controls, f, 3, stages());
    ChannelChain::process(controls, d, 3, stages());
    EXPECT_EQ(f[0], 6.0f);
    EXPECT_EQ(f[1], -6.0f);
    EXPECT_NEAR(f[2], 1.0f, 1e-5f); // 31.62^2 * 0.001
    EXPECT_EQ(d[0], 6.0);
    EXPECT_EQ(d[1], -6.0);
}

TEST_F(ChainFixture, preampAloneIsScaledDownToLineLevel)
{
    preampOn = 1.0f;
    controls.preampLevel = 0.5f;
    double samples[] = {1.0, -0.2};
    ChannelChain::process(controls, samples, 2, stages());
    // 1.0 doubles to 2.0, the level halves it to 1.0, and the line factor leaves 0.05.
    EXPECT_DOUBLE_EQ(samples[0], 2.0 * 0.5 * 0.05);
    EXPECT_DOUBLE_EQ(samples[1], -0.2 * 2.0 * 0.5 * 0.05);

    // With the power amp on, the preamp output keeps its full level.
    powerAmpOn = 1.0f;
    double withPowerAmp[] = {1.0};
    ChannelChain::process(controls, withPowerAmp, 1, stages());
    EXPECT_NE(withPowerAmp[0], 2.0 * 0.5 * 0.05);
}

TEST_F(ChainFixture, singlePrecisionRoundsBetweenSectionsDoubleDoesNot)
{
    preampOn = 1.0f;
    controls.preampLevel = 0.3f;
    float f[] = {0.1f};
    double d[] = {0.1};
    ChannelChain::process(controls, f, 1, stages());
    ChannelChain::process(controls, d, 1, stages());
    // Float path: the input stays the float 0.1f and the result is rounded to float.
    EXPECT_EQ(f[0], static_cast<float>(2.0 * static_cast<double>(0.1f) * (static_cast<double>(0.3f) * 0.05)));
    // The level is stored as a float, so even the double path uses 0.3f widened, not 0.3.
    EXPECT_EQ(d[0], 2.0 * 0.1 * (static_cast<double>(0.3f) * 0.05));
    EXPECT_NE(static_cast<double>(f[0]), d[0]);
}

TEST_F(ChainFixture, zeroCountLeavesSamplesUntouched)
{
    float f[] = {0.7f};
    EXPECT_FALSE(ChannelChain::process(controls, f, 0, stages()));
    // A negative count must behave like zero.
    EXPECT_FALSE(ChannelChain::process(controls, f, -3, stages()));
    EXPECT_EQ(f[0], 0.7f);
}

TEST_F(ChainFixture, nonFiniteSamplesBecomeSilenceAndAreReported)
{
    float f[] = {std::nanf(""), 0.5f, std::numeric_limits<float>::infinity()};
    EXPECT_TRUE(ChannelChain::process(controls, f, 3, stages()));
    EXPECT_EQ(f[0], 0.0f);
    // The finite neighbour passes unchanged at the default gains: only the bad samples are zeroed,
    // not the block.
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(f[2], 0.0f);
}
