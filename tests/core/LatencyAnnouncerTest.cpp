// The latency announcer: released from another thread while its timer fires
// on the message thread, it never announces afterwards (its owner is gone),
// and a processor destroyed off the message thread leaves nothing running.

#include "ProcessorTestSupport.h"

#include "core/LatencyAnnouncer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
JuceRuntime runtime;

void runMessages(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
} // namespace

TEST(LatencyAnnouncer, releasedOffTheMessageThreadNeverAnnouncesAgain)
{
    int calls = 0, late = 0;
    for (int trial = 0; trial < 6; ++trial)
    {
        std::atomic<bool> released{false};
        auto* announcer = LatencyAnnouncer::start(
            [&]
            {
                late += released.load() ? 1 : 0;
                ++calls;
                std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a slow host
            });
        std::thread owner(
            [&, trial]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20 + 13 * trial));
                LatencyAnnouncer::release(announcer);
                released.store(true);
            });
        while (!released.load())
            runMessages(3);
        runMessages(40); // a late callback, and the deferred delete, would run here
        owner.join();
    }
    EXPECT_GT(calls, 0);
    EXPECT_EQ(late, 0);
}

TEST(LatencyAnnouncer, aProcessorDestroyedOffTheMessageThreadLeavesNothingRunning)
{
    for (int trial = 0; trial < 6; ++trial)
    {
        auto p = makePreparedProcessorWith({{"Oversampling", 4.0f}});
        EXPECT_GT(p->getLatencySamples(), 0); // prepare told the host at once
        EXPECT_EQ(p->getLatencySamples(), p->latencyInUse());
        std::atomic<bool> gone{false};
        std::atomic<double> teardownMs{0.0};
        std::thread host(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(10 + 9 * trial));
                const auto start = std::chrono::steady_clock::now();
                p.reset();
                teardownMs.store(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count());
                gone.store(true);
            });
        while (!gone.load())
            runMessages(2);
        host.join();
        runMessages(30);
        // It waits at most for an announcement under way; the bound is wide so
        // that a loaded machine does not fail it (a deadlock shows as a hang).
        EXPECT_LT(teardownMs.load(), 5000.0);
    }
}
