/*
 * Drives the oversampling controller as a processor would: configure before a block, then
 * upsample, then downsample, with the stage rate and latency kept beside the two resamplers. In
 * these tests configure returns true for a forced preparation or a changed stage rate, and false
 * when the rate stays, even if buffers grew or a switch failed. The allocation seam supplies a
 * global allocation count and a countdown to a forced failure, so a test must reset the count
 * before measuring and disarm the countdown before going on.
 */
#include "oversampling/OversamplingController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "AllocationSeam.h"

using allocation_seam::allocationCount;
using allocation_seam::failCountdown;

namespace
{
// The processor's side of the seam: two resamplers, the stage rate and the
// reported latency.
struct Oversampler
{
    FilterSpec spec{2000.0, -125.0, -1000.0, true, 8};
    PolyphaseResampler upsampler, downsampler;
    // Starts at 44100 so that a configure to 48000 which left it alone would show.
    double stageSampleRate = 44100.0;
    int latency = 0;

    bool configure(int factor, double rate, int block, bool force)
    {
        return configureOversampling(spec, upsampler, downsampler, factor, rate, block, force,
                                     stageSampleRate, latency);
    }
    // The factor is worked out from the upsampler and the two rates, not from the last one
    // requested, so it also tells what runs after a fallback.
    int factorInUse(double rate) const { return oversamplingFactorInUse(upsampler, rate, stageSampleRate); }

    // One host block through up- and downsampling (no chain in between).
    std::vector<float> run(const std::vector<float>& in)
    {
        const float* host[1] = {in.data()};
        std::vector<float> out(in.size());
        float* hostOut[1] = {out.data()};
        const int count = static_cast<int>(in.size());
        double* const* high = upsampleBlock(upsampler, host, count, 1);
        // The downsampler takes its length in high-rate samples: 512 host samples at 4x are 2048.
        // The factor comes from the design the upsampler holds, so run needs a configuration that
        // is really oversampling.
        downsampleBlock(downsampler, high, count * static_cast<int>(upsampler.design.up), hostOut, count, 1);
        return out;
    }
};

std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::vector<float> x(n);
    for (float& v : x)
    {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on every run.
        // The upper 24 bits fit a float exactly, and dividing by 2^24 and subtracting a half gives
        // values from -0.5 up to but not including 0.5.
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return x;
}
} // namespace

TEST(OversamplingController, factorOneReturnsFalseOnEveryBlockAfterPreparationWithLatencyZero)
{
    Oversampler os;
    // A nonzero start proves that configure writes the zero instead of leaving the field as it
    // was.
    os.latency = 3;
    EXPECT_TRUE(os.configure(1, 48000.0, 512, true));
    EXPECT_EQ(os.stageSampleRate, 48000.0);
    EXPECT_EQ(os.latency, 0);
    for (int block = 0; block < 3; ++block)
        EXPECT_FALSE(os.configure(1, 48000.0, 512, false));
    EXPECT_EQ(os.upsampler.numChannels, 0u); // never touched
    EXPECT_EQ(os.factorInUse(48000.0), 1);
    EXPECT_TRUE(os.configure(1, 44100.0, 512, false)); // a new host rate
}

TEST(OversamplingController, eachSwitchBetweenOneAndFourRedesignsAndReportsTheNewRate)
{
    Oversampler os;
    os.configure(1, 48000.0, 512, true);

    EXPECT_TRUE(os.configure(4, 48000.0, 512, false));
    EXPECT_EQ(os.stageSampleRate, 192000.0);
    EXPECT_EQ(os.upsampler.design.up, 4u);
    EXPECT_EQ(os.downsampler.design.down, 4u);
    EXPECT_EQ(os.upsampler.outputBlockSize, 2048u);
    EXPECT_EQ(os.downsampler.blockSize, 2048u);
    EXPECT_EQ(os.latency, static_cast<int>(2 * os.downsampler.design.latency));
    EXPECT_GT(os.latency, 0);
    EXPECT_EQ(os.factorInUse(48000.0), 4);
    EXPECT_FALSE(os.configure(4, 48000.0, 512, false)); // same arguments again

    EXPECT_TRUE(os.configure(1, 48000.0, 512, false));
    EXPECT_EQ(os.stageSampleRate, 48000.0);
    EXPECT_EQ(os.latency, 0);
    EXPECT_EQ(os.factorInUse(48000.0), 1);

    // The upsampler still holds its 4x design while the stage runs at the host rate, so these taps
    // belong to the first design.
    const double* oldTaps = os.upsampler.design.branches[0].taps.data();
    allocationCount = 0;
    EXPECT_TRUE(os.configure(4, 48000.0, 512, false));
    EXPECT_GT(allocationCount.load(), 0); // redesigned, not merely resumed
    // This relies on the old taps still being held while the new ones are allocated; freed first,
    // their address could be handed out again.
    EXPECT_NE(os.upsampler.design.branches[0].taps.data(), oldTaps);
    EXPECT_EQ(os.stageSampleRate, 192000.0);
    EXPECT_EQ(os.factorInUse(48000.0), 4);
}

TEST(OversamplingController, offlineFactor64RunsAt64TimesTheHostRate)
{
    Oversampler os;
    os.configure(2, 48000.0, 512, true);
    EXPECT_TRUE(os.configure(64, 48000.0, 512, false));
    EXPECT_EQ(os.stageSampleRate, 3072000.0);
    EXPECT_EQ(os.upsampler.outputBlockSize, 512u * 64u);
    EXPECT_EQ(os.downsampler.outputBlockSize, 512u);
    EXPECT_EQ(os.latency, static_cast<int>(2 * os.downsampler.design.latency));
    EXPECT_EQ(os.factorInUse(48000.0), 64);
    EXPECT_TRUE(os.configure(2, 48000.0, 512, false)); // back to realtime
    EXPECT_EQ(os.stageSampleRate, 96000.0);
}

TEST(OversamplingController, largerBlockReprepares_withoutRedesignOrRateChange)
{
    Oversampler os;
    os.configure(8, 48000.0, 256, true);
    const int latency = os.latency;
    const double* taps = os.upsampler.design.branches[0].taps.data();

    // The result is false although the buffers grow, because 8 * 48000 = 384000 stays the stage
    // rate and the chain in between needs no new one.
    EXPECT_FALSE(os.configure(8, 48000.0, 512, false));
    EXPECT_EQ(os.upsampler.blockSize, 512u);
    EXPECT_EQ(os.upsampler.outputBlockSize, 4096u);
    EXPECT_EQ(os.downsampler.blockSize, 4096u);
    EXPECT_EQ(os.downsampler.outputBlockSize, 512u);
    EXPECT_EQ(os.upsampler.design.branches[0].taps.data(), taps); // same design
    EXPECT_EQ(os.latency, latency);
    EXPECT_EQ(os.stageSampleRate, 384000.0);

    EXPECT_FALSE(os.configure(8, 48000.0, 128, false)); // smaller: nothing to do
    EXPECT_EQ(os.upsampler.blockSize, 512u);
}

TEST(OversamplingController, reportedLatencyIsTwiceTheDownsamplerDelay)
{
    const struct
    {
        double rate;
        // The downsampler delays are 4 host samples at 8x and 3 at 2x, and each is doubled to
        // count the upsampler too.
        int factor, latency;
    } cases[] = {{48000.0, 8, 8}, {44100.0, 2, 6}};
    for (const auto& c : cases)
    {
        Oversampler os;
        EXPECT_TRUE(os.configure(c.factor, c.rate, 512, true));
        EXPECT_EQ(os.latency, c.latency) << c.rate << " x " << c.factor;
    }
}

// A host that prepares a maximum and sends shorter blocks of varying length
// (empty ones too) hears the same stream as one sending full blocks, to the
// float rounding of the host samples.
TEST(OversamplingController, shortHostBlocksGiveTheSameOutputAsFullBlocks)
{
    const std::vector<float> x = noise(8 * 512, 3);
    for (int factor : {2, 4, 8})
    {
        Oversampler os, twin;
        os.configure(factor, 48000.0, 512, true);
        twin.configure(factor, 48000.0, 512, true);

        std::vector<float> full, cut;
        for (std::size_t i = 0; i < x.size(); i += 512)
        {
            const std::vector<float> y = twin.run(std::vector<float>(x.begin() + i, x.begin() + i + 512));
            full.insert(full.end(), y.begin(), y.end());
        }
        unsigned seed = 4;
        for (std::size_t i = 0; i < x.size();)
        {
            seed = seed * 1664525u + 1013904223u;
            // The remainder by 513 makes both an empty and a full block possible, and the minimum
            // trims the last piece to the end of the input. An empty piece leaves i in place, and
            // the next seed picks another length.
            const std::size_t n = std::min<std::size_t>((seed >> 8) % 513, x.size() - i); // 0 .. 512
            const std::vector<float> y = os.run(std::vector<float>(x.begin() + i, x.begin() + i + n));
            cut.insert(cut.end(), y.begin(), y.end());
            i += n;
        }
        ASSERT_EQ(cut.size(), full.size());
        for (std::size_t i = 0; i < full.size(); ++i)
            ASSERT_NEAR(cut[i], full[i], 1.2e-7f)
                << "factor " << factor << ", sample " << i; // a float ulp at 1
    }
}

TEST(OversamplingController, steadyBlocksAllocateNothing)
{
    Oversampler os;
    os.configure(8, 48000.0, 512, true);
    const std::vector<float> left = noise(512, 1), right = noise(512, 2);
    std::vector<float> outLeft(512), outRight(512);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {outLeft.data(), outRight.data()};

    // Reset only after the preparation and the test's own buffers have allocated, so the count
    // covers the block loop alone.
    allocationCount = 0;
    for (int count : {512, 495, 0, 1, 300, 512})
    {
        EXPECT_FALSE(os.configure(8, 48000.0, count, false));
        // Called directly instead of through run, whose output vector would itself allocate.
        double* const* high = upsampleBlock(os.upsampler, in, count, 0);
        downsampleBlock(os.downsampler, high, 8 * count, out, count, 0);
    }
    EXPECT_EQ(allocationCount.load(), 0);
}

// Every allocation of a redesign or re-prepare is made to fail in turn; none
// may escape, and the resamplers in use must stay whole.
TEST(OversamplingController, failedAllocationKeepsThePreviousConfigurationOrFallsBackToTheHostRate)
{
    const std::vector<float> x = noise(256, 9);

    // No previous oversampled configuration: fall back to the host rate.
    for (long k = 0;; ++k)
    {
        Oversampler os;
        failCountdown = k;
        bool changed = false;
        EXPECT_NO_THROW(changed = os.configure(2, 48000.0, 256, true));
        const bool failed = failCountdown.load() < 0;
        // Disarm before anything else allocates, or a leftover countdown would strike the test's
        // own code.
        failCountdown = -1;
        if (!failed)
            break;
        EXPECT_TRUE(changed) << k;
        EXPECT_EQ(os.stageSampleRate, 48000.0) << k;
        EXPECT_EQ(os.latency, 0) << k;
        EXPECT_EQ(os.factorInUse(48000.0), 1) << k;
    }

    // A failed switch from 2 to 3 keeps factor 2 running, bit for bit.
    for (long k = 0;; ++k)
    {
        Oversampler os, twin;
        os.configure(2, 48000.0, 256, true);
        twin.configure(2, 48000.0, 256, true);
        // Both objects take in the same block first, so their filters hold history. The exact
        // comparison after the failure then shows that neither the design nor that history was
        // disturbed.
        os.run(x);
        twin.run(x);
        const int latency = os.latency;

        failCountdown = k;
        // Starts as the opposite of the expected result, so the check below fails if configure
        // never assigns it.
        bool changed = true;
        EXPECT_NO_THROW(changed = os.configure(3, 48000.0, 256, false));
        const bool failed = failCountdown.load() < 0;
        failCountdown = -1;
        if (!failed)
        {
            EXPECT_EQ(os.factorInUse(48000.0), 3);
            break;
        }
        EXPECT_FALSE(changed) << k;
        EXPECT_EQ(os.stageSampleRate, 96000.0) << k;
        EXPECT_EQ(os.latency, latency) << k;
        ASSERT_EQ(os.factorInUse(48000.0), 2) << k;
        ASSERT_EQ(os.run(x), twin.run(x)) << k;
    }

    // A failed re-prepare for a larger block drops to the host rate; the next
    // block tries again and succeeds.
    for (long k = 0;; ++k)
    {
        Oversampler os;
        os.configure(2, 48000.0, 256, true);
        failCountdown = k;
        bool changed = false;
        EXPECT_NO_THROW(changed = os.configure(2, 48000.0, 512, false));
        const bool failed = failCountdown.load() < 0;
        failCountdown = -1;
        if (!failed)
        {
            EXPECT_FALSE(changed);
            break;
        }
        // Here the result is true, unlike the failed switch above, because the stage rate really
        // drops from 96000 to 48000.
        EXPECT_TRUE(changed) << k;
        EXPECT_EQ(os.stageSampleRate, 48000.0) << k;
        EXPECT_EQ(os.latency, 0) << k;
        EXPECT_EQ(os.factorInUse(48000.0), 1) << k;
        // The same arguments must not count as already applied after a failure; otherwise the
        // stage would stay at the host rate for good.
        EXPECT_TRUE(os.configure(2, 48000.0, 512, false)) << k;
        EXPECT_EQ(os.factorInUse(48000.0), 2) << k;
        EXPECT_EQ(os.upsampler.blockSize, 512u) << k;
    }
}

// A host rate no filter serves runs at the host rate with no delay, without
// throwing, designing or allocating, and the oversampler takes up its factor
// again at a rate it serves.
TEST(OversamplingController, aRefusedHostRateRunsAtTheHostRateWithoutDesigning)
{
    const double rates[] = {500.0, 0.0, -44100.0, std::nan(""), 1e12};
    for (double rate : rates)
    {
        Oversampler os;
        // Begin with a working 4x setup, so that a refused rate has a live design and a nonzero
        // latency to turn off.
        ASSERT_TRUE(os.configure(4, 48000.0, 256, true));
        allocationCount = 0;
        EXPECT_NO_THROW(os.configure(4, rate, 256, false)) << rate;
        EXPECT_EQ(allocationCount.load(), 0) << rate;
        EXPECT_EQ(os.factorInUse(rate), 1) << rate;
        EXPECT_EQ(os.latency, 0) << rate;
        // NaN is unequal to itself, so that rate needs isnan on both sides.
        EXPECT_TRUE(os.stageSampleRate == rate || (std::isnan(rate) && std::isnan(os.stageSampleRate)))
            << rate;

        EXPECT_TRUE(os.configure(4, 48000.0, 256, false)) << rate;
        EXPECT_EQ(os.factorInUse(48000.0), 4) << rate;
        EXPECT_EQ(os.latency, 8) << rate;
    }
}

// A host that prepares for one, two or three samples gets hops of minimumHop
// all the same, the delay of any other block size, and the output of full
// 512-sample blocks.
TEST(OversamplingController, tinyPreparedBlocksKeepTheMinimumHopTheLatencyAndTheOutput)
{
    const std::vector<float> x = noise(1500, 9);
    for (int factor : {2, 16})
    {
        Oversampler reference;
        reference.configure(factor, 48000.0, 512, true);
        std::vector<float> expected;
        for (std::size_t at = 0; at < x.size(); at += 500)
        {
            const std::vector<float> piece = reference.run({x.begin() + at, x.begin() + at + 500});
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        for (int prepared : {1, 2, 3})
        {
            Oversampler os;
            os.configure(factor, 48000.0, prepared, true);
            EXPECT_EQ(os.latency, reference.latency) << factor << "x, " << prepared;
            // The hop must not shrink with the prepared size, since the comparison below expects
            // the same delay and output as blocks of 512.
            EXPECT_EQ(os.upsampler.channels[0].convolvers[0].hop, PolyphaseResampler::minimumHop);
            EXPECT_EQ(os.downsampler.channels[0].convolvers[0].hop, PolyphaseResampler::minimumHop);
            std::vector<float> got;
            for (std::size_t at = 0; at < x.size();)
            {
                // Pieces are at least 1 and at most prepared samples long, so no call exceeds what
                // was prepared. With prepared = 2 the lengths run 1, 2, 2 and so on, and the
                // minimum cuts the last one to 1 to end at 1500.
                const std::size_t n = std::min<std::size_t>(1 + (at * 7) % prepared, x.size() - at);
                const std::vector<float> piece = os.run({x.begin() + at, x.begin() + at + n});
                got.insert(got.end(), piece.begin(), piece.end());
                at += n;
            }
            ASSERT_EQ(got.size(), expected.size());
            for (std::size_t i = 0; i < got.size(); ++i)
                ASSERT_NEAR(got[i], expected[i], 1e-6f) // float output of sums exact to ~1e-12
                    << factor << "x, prepared " << prepared << ", sample " << i;
        }
    }
}
