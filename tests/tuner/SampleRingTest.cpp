#include "tuner/SampleRing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
// Full and empty at the edges, wrapping, and the count of what did not fit.
TEST(SampleRing, keepsOrderAcrossTheWrapAndCountsWhatDidNotFit)
{
    SampleRing ring(100);
    ASSERT_EQ(ring.capacity(), 128u);
    std::vector<float> in(300), out(300);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(i);

    EXPECT_EQ(ring.push(in.data(), 100), 100u);
    EXPECT_EQ(ring.pop(out.data(), 60), 60u);
    // 40 waiting, 88 free: 100 offered, 88 written across the wrap, 12 dropped.
    EXPECT_EQ(ring.push(in.data() + 100, 100), 88u);
    EXPECT_EQ(ring.droppedSamples(), 12u);
    EXPECT_EQ(ring.size(), 128u);
    EXPECT_EQ(ring.push(in.data() + 200, 5), 0u);
    EXPECT_EQ(ring.droppedSamples(), 17u);
    EXPECT_EQ(ring.pop(out.data(), 300), 128u);
    for (std::size_t i = 0; i < 128; ++i)
        EXPECT_EQ(out[i], static_cast<float>(60 + i));
    EXPECT_EQ(ring.pop(out.data(), 300), 0u);
}

// The audio thread pushes a counting stream in blocks of 1 to 700 samples as
// fast as it can; the analysis thread pops in pieces of its own sizes, now and
// then pausing so the ring fills. What it receives is the stream in order with
// gaps only where samples were dropped: increasing, and the gaps add up to the
// drop count exactly. Values stay below 2^24, exact in a float.
void hammer(std::size_t capacity, int consumerPauseEvery)
{
    SampleRing ring(capacity);
    constexpr std::uint32_t total = 6000000;
    std::atomic<bool> done{false};

    std::thread producer(
        [&]
        {
            std::vector<float> blockData(700);
            std::uint32_t next = 0, lcg = 1;
            while (next < total)
            {
                lcg = lcg * 1664525u + 1013904223u;
                const std::uint32_t n = std::min<std::uint32_t>(1 + (lcg >> 8) % 700, total - next);
                for (std::uint32_t i = 0; i < n; ++i)
                    blockData[i] = static_cast<float>(next + i);
                ring.push(blockData.data(), n);
                next += n;
            }
            done.store(true, std::memory_order_release);
        });

    std::vector<float> got(1000);
    std::uint64_t received = 0, gaps = 0, pops = 0;
    double expected = 0.0;
    bool ordered = true;
    std::uint32_t lcg = 7;
    for (;;)
    {
        const bool finished = done.load(std::memory_order_acquire);
        lcg = lcg * 1664525u + 1013904223u;
        const std::size_t n = ring.pop(got.data(), 1 + (lcg >> 8) % 1000);
        for (std::size_t i = 0; i < n; ++i)
        {
            if (got[i] < expected)
                ordered = false;
            gaps += static_cast<std::uint64_t>(got[i] - expected);
            expected = got[i] + 1.0;
        }
        received += n;
        if (consumerPauseEvery > 0 && ++pops % static_cast<std::uint64_t>(consumerPauseEvery) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (finished && n == 0)
            break;
    }
    producer.join();
    gaps += total - static_cast<std::uint64_t>(expected); // a dropped tail

    EXPECT_TRUE(ordered);
    EXPECT_EQ(gaps, ring.droppedSamples());
    EXPECT_EQ(received + ring.droppedSamples(), total);
    if (consumerPauseEvery > 0)
    {
        EXPECT_GT(ring.droppedSamples(), 0u) << "the pauses were meant to fill the ring";
    }
}

TEST(SampleRing, twoThreadsGetTheStreamInOrderLessTheCountedDrops)
{
    hammer(1 << 16, 0); // a roomy ring and an eager reader
    hammer(1024, 0);    // a small ring: the reader cannot always keep up
    hammer(4096, 50);   // a reader that pauses: many drops
}
} // namespace
