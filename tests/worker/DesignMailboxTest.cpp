// The hand-over between the audio thread and a designer's worker: the newest
// wish wins, every post is new work, a stop or clear cancels the design that
// runs, hand-backs are freed and a failed allocation is tried again.

#include "worker/DesignMailbox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace
{
struct Wish
{
    int value = 0;
    float extra = 0.0f;
};

// A design that counts its instances, so that a leak or a double free shows.
struct Design
{
    static std::atomic<int> alive;
    int builtFor;
    explicit Design(int w) : builtFor(w) { ++alive; }
    ~Design() { --alive; }
};
std::atomic<int> Design::alive{0};

// Holds the builder of one wish until the test lets it go.
class Gate
{
public:
    void hold(int wish)
    {
        std::lock_guard<std::mutex> guard(lock);
        held = wish;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            held = -1;
        }
        changed.notify_all();
    }
    // In the builder: waits while this wish is held; true when released,
    // false when the cancel came first.
    bool pass(int wish, const DesignCancel& cancel)
    {
        std::unique_lock<std::mutex> guard(lock);
        entered.push_back(wish);
        changed.notify_all();
        while (held == wish)
        {
            if (cancel.requested())
                return false;
            changed.wait_for(guard, std::chrono::milliseconds(1));
        }
        return true;
    }
    void waitUntilEntered(int wish)
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard,
                     [&]
                     {
                         for (int w : entered)
                             if (w == wish)
                                 return true;
                         return false;
                     });
    }
    std::vector<int> enteredSoFar()
    {
        std::lock_guard<std::mutex> guard(lock);
        return entered;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int held = -1;
    std::vector<int> entered;
};

// Takes finished designs until one for `wish` arrives (handing back any other).
Design* waitFor(DesignMailbox<Wish, Design>& box, int wish)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until)
    {
        if (Design* d = box.takeFinished())
        {
            if (d->builtFor == wish)
                return d;
            box.retire(d);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}
} // namespace

TEST(DesignMailbox, theNewestWishWinsAndEveryPostIsNewWork)
{
    Gate gate;
    std::atomic<int> builds{0};
    {
        DesignMailbox<Wish, Design> box(
            [&](const Wish& w, const DesignCancel& cancel)
            {
                ++builds;
                if (!gate.pass(w.value, cancel))
                    throw DesignCancelled();
                return std::make_unique<Design>(w.value);
            });
        gate.hold(1);
        box.post({1, 0.5f});
        gate.waitUntilEntered(1);
        box.post({2, 0.5f}); // replaced by 3 before the worker is free
        box.post({3, 0.5f});
        gate.release();
        Design* d = waitFor(box, 3);
        ASSERT_NE(d, nullptr);
        box.retire(d);
        EXPECT_EQ(gate.enteredSoFar(), (std::vector<int>{1, 3}));

        box.post({3, 0.5f}); // built before, asked again: built again
        d = waitFor(box, 3);
        ASSERT_NE(d, nullptr);
        box.retire(d);
        EXPECT_EQ(box.designsCompleted(), 3);
    }
    EXPECT_EQ(builds.load(), 3);
    EXPECT_EQ(Design::alive.load(), 0);
}

// Stopping (the owner's destructor) and clearing (prepare) cancel the design
// that runs: the builder sees the cancel, and stop returns only after the
// builder has ended.
TEST(DesignMailbox, aStopOrAClearCancelsTheDesignThatRuns)
{
    for (const bool byClear : {false, true})
    {
        SCOPED_TRACE(byClear ? "clear" : "stop");
        Gate gate;
        std::atomic<bool> cancelled{false}, ended{false};
        {
            DesignMailbox<Wish, Design> box(
                [&](const Wish& w, const DesignCancel& cancel)
                {
                    const bool passed = gate.pass(w.value, cancel);
                    cancelled = !passed;
                    ended = true;
                    if (!passed)
                        throw DesignCancelled();
                    return std::make_unique<Design>(w.value);
                });
            gate.hold(7); // never released: only a cancel ends this design
            box.post({7, 0.0f});
            gate.waitUntilEntered(7);
            if (byClear)
            {
                box.clear();
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!ended && std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_TRUE(ended.load());
                EXPECT_EQ(box.takeFinished(), nullptr);
            }
            else
                box.stop();
            EXPECT_TRUE(ended.load());
            EXPECT_TRUE(cancelled.load());
        }
        EXPECT_EQ(Design::alive.load(), 0);
    }
}

TEST(DesignMailbox, handBacksAreFreedByTheWorkerEvenBeyondTheSlots)
{
    {
        DesignMailbox<Wish, Design> box([](const Wish& w, const DesignCancel&)
                                        { return std::make_unique<Design>(w.value); });
        for (int k = 0; k < 32; ++k) // more than the 16 slots, faster than the worker empties them
            box.retire(new Design(k));
        box.post({40, 0.0f});
        Design* d = waitFor(box, 40);
        ASSERT_NE(d, nullptr);
        box.retire(d);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Design::alive.load() > 0 && std::chrono::steady_clock::now() < until)
        {
            box.retire(nullptr); // moves what waits in the overflow into freed slots
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(Design::alive.load(), 0);
    }
    EXPECT_EQ(Design::alive.load(), 0);
}

TEST(DesignMailbox, aFailedAllocationIsTriedAgainAndAFailedDesignIsNot)
{
    std::atomic<int> attempts{0};
    DesignMailbox<Wish, Design> box(
        [&](const Wish& w, const DesignCancel&) -> std::unique_ptr<Design>
        {
            const int attempt = ++attempts;
            if (w.value == 1 && attempt == 1)
                throw std::bad_alloc();
            if (w.value == 2)
                return nullptr; // nothing to design for this wish
            return std::make_unique<Design>(w.value);
        });
    box.post({1, 0.0f});
    Design* d = waitFor(box, 1);
    ASSERT_NE(d, nullptr);
    box.retire(d);
    EXPECT_EQ(attempts.load(), 2);

    box.post({2, 0.0f});
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (attempts.load() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a worker that retried would by now
    box.post({3, 0.0f});
    d = waitFor(box, 3);
    ASSERT_NE(d, nullptr);
    box.retire(d);
    EXPECT_EQ(attempts.load(), 4);
}
