// The worker that designs oversampling configurations away from the audio
// thread: the newest wish wins, a taken configuration fulfils its wish, and a
// failed allocation is retried instead of escaping.

#include "oversampling/OversamplingDesigner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "AllocationSeam.h"

namespace
{
const FilterSpec spec{2000.0, -125.0, -1000.0, true, 8};

// Asks for a configuration the way the audio thread does (every block) until
// one arrives; null after the timeout.
OversamplingConfiguration* waitFor(OversamplingDesigner& d, int factor, std::uint64_t rate,
                                   std::uint64_t block,
                                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until)
    {
        d.request(factor, rate, block);
        if (OversamplingConfiguration* c = d.takeFinished())
        {
            if (c->matches(factor, rate, block))
                return c;
            d.retire(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}
} // namespace

TEST(OversamplingDesigner, designsTheConfigurationAskedForAsAWhole)
{
    OversamplingDesigner d(spec);
    OversamplingConfiguration* c = waitFor(d, 8, 48000, 512);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->latencySamples, 8);
    EXPECT_EQ(c->stageRate(), 384000.0);
    EXPECT_EQ(c->upsampler.numChannels, 2u);
    EXPECT_EQ(c->upsampler.blockSize, 512u);
    EXPECT_EQ(c->downsampler.blockSize, 4096u);
    d.retire(c);
}

TEST(OversamplingDesigner, theNewestWishWinsAndATakenOneIsDesignedAnewWhenAskedAgain)
{
    OversamplingDesigner d(spec);
    d.request(2, 44100, 256);
    d.request(4, 44100, 256);
    OversamplingConfiguration* c = waitFor(d, 4, 44100, 256);
    ASSERT_NE(c, nullptr);
    const int designs = d.designsCompleted();
    d.retire(c);

    // Taken, the wish is fulfilled: nothing more is designed for it ...
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(d.takeFinished(), nullptr);
    EXPECT_EQ(d.designsCompleted(), designs);

    // ... and wishing for it again (back to this factor later) designs it anew.
    c = waitFor(d, 4, 44100, 256);
    ASSERT_NE(c, nullptr);
    EXPECT_GT(d.designsCompleted(), designs);
    d.retire(c);
}

TEST(OversamplingDesigner, aFailedAllocationIsRetriedAndNeverEscapes)
{
    OversamplingDesigner d(spec);
    allocation_seam::failCountdown = 0; // the worker's next allocation fails
    OversamplingConfiguration* c = waitFor(d, 16, 48000, 128);
    EXPECT_LT(allocation_seam::failCountdown.load(), 0); // it did fail, and was retried
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->factor, 16);
    EXPECT_EQ(c->upsampler.outputBlockSize, 128u * 16u);
    d.retire(c);
}

TEST(OversamplingDesigner, handedBackConfigurationsAreFreedByTheWorkerOrOnClear)
{
    OversamplingDesigner d(spec);
    // More hand-backs than there are slots, faster than the worker empties them.
    for (int k = 0; k < 40; ++k)
        d.retire(buildOversamplingConfiguration(spec, 2, 48000, 64).release());
    d.clear(); // frees whatever is still waiting; leaks would show under the sanitiser build
    OversamplingConfiguration* c = waitFor(d, 2, 48000, 64);
    ASSERT_NE(c, nullptr);
    d.retire(c);
}

// A wish no filter can serve is refused with its reason, is not retried and
// yields nothing; a rate too large for the wish is refused, not wrapped onto
// a rate that could be designed. The next good wish clears the refusal.
TEST(OversamplingDesigner, aRateNoFilterServesIsRefusedWithItsReasonAndNotRetried)
{
    const struct
    {
        std::uint64_t rate;
        const char* reason;
    } cases[] = {{500, "host rate below 1 kHz"},
                 {0, "host rate is not positive"},
                 {(std::uint64_t{1} << 32) + 48000, "host rate above 3.072 MHz"}};
    OversamplingDesigner d(spec);
    for (const auto& c : cases)
    {
        const int designs = d.designsCompleted();
        const char* why = nullptr;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (why == nullptr && std::chrono::steady_clock::now() < until)
        {
            d.request(4, c.rate, 64);
            EXPECT_EQ(d.takeFinished(), nullptr) << c.rate;
            why = d.refusal();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(why, nullptr) << c.rate;
        EXPECT_STREQ(why, c.reason);
        std::this_thread::sleep_for(std::chrono::milliseconds(40)); // several polls of the worker
        d.request(4, c.rate, 64);
        EXPECT_EQ(d.takeFinished(), nullptr) << c.rate;
        EXPECT_EQ(d.designsCompleted(), designs) << c.rate;

        d.request(4, 48000, 64);
        EXPECT_EQ(d.refusal(), nullptr);
        OversamplingConfiguration* good = waitFor(d, 4, 48000, 64);
        ASSERT_NE(good, nullptr);
        EXPECT_EQ(d.refusal(), nullptr);
        d.retire(good);
    }
}

TEST(OversamplingDesigner, aCancelledDesignGivesUpAndFactorOneNeedsNone)
{
    std::atomic<std::uint32_t> generation{1};
    const DesignCancel cancelled(generation, 0);
    EXPECT_THROW(buildOversamplingConfiguration(spec, 16, 48000, 512, cancelled), DesignCancelled);
    EXPECT_NE(buildOversamplingConfiguration(spec, 1, 48000, 512, cancelled), nullptr); // nothing to design
}
