#pragma once

#include "DesignCancel.h"
#include "WakeSignal.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

// The hand-over between the audio thread and a designer's worker thread.
//
// The audio thread posts what it wants designed (a Wish), picks up finished
// designs and hands back the ones it no longer uses; all three are wait-free
// and take no lock. The worker sleeps until there is work (a new wish, a
// design to free, a stop), builds the newest wish only (wishes posted during
// a design replace one another: a knob swept designs a few steps on its way)
// and frees what was handed back. A stop or a clear cancels the design that
// runs: the builder polls its DesignCancel in its long loops.
//
// Every post is new work, even of a wish built before. The wish travels as
// words under a sequence count (odd while the audio thread writes them),
// read by the worker until no write ran across its read.
template <typename Wish, typename Design> class DesignMailbox
{
    static_assert(std::is_trivially_copyable<Wish>::value, "a wish is copied word by word");

public:
    // Runs on the worker: the design for a wish, or null when there is none
    // (then not tried again until the next post). It may throw
    // DesignCancelled (from cancel.check()) and std::bad_alloc, after which
    // the same wish is tried again retryInterval later.
    using Builder = std::function<std::unique_ptr<Design>(const Wish&, const DesignCancel& cancel)>;

    static constexpr auto retryInterval = std::chrono::milliseconds(200);

    explicit DesignMailbox(Builder build) : builder(std::move(build))
    {
        worker = std::thread([this] { run(); });
    }

    ~DesignMailbox()
    {
        stop();
        clear();
    }

    DesignMailbox(const DesignMailbox&) = delete;
    DesignMailbox& operator=(const DesignMailbox&) = delete;

    // Cancels the design that runs and ends the worker (returns once it has
    // ended). The owner calls it before anything its builder uses goes away.
    void stop()
    {
        if (!worker.joinable())
            return;
        quit.store(true, std::memory_order_relaxed);
        generation.fetch_add(1, std::memory_order_release);
        wake.signal();
        worker.join();
    }

    // Audio thread: design this next (replaces any earlier wish).
    void post(const Wish& wish) { write(true, wish); }

    // Audio thread: a finished design, or null. The caller owns it until it
    // hands it back through retire.
    Design* takeFinished()
    {
        if (finished.load(std::memory_order_relaxed) == nullptr)
            return nullptr;
        return finished.exchange(nullptr, std::memory_order_acq_rel);
    }

    // Audio thread: a design no longer used; the worker frees it.
    void retire(Design* design)
    {
        const auto place = [this](Design* d)
        {
            for (auto& slot : retired)
            {
                Design* empty = nullptr;
                if (slot.compare_exchange_strong(empty, d, std::memory_order_release,
                                                 std::memory_order_relaxed))
                    return true;
            }
            return false;
        };
        bool placed = false;
        for (auto& waiting : overflow)
            if (waiting != nullptr && place(waiting))
            {
                waiting = nullptr;
                placed = true;
            }
        if (design != nullptr)
        {
            if (place(design))
                placed = true;
            else
                for (auto& waiting : overflow)
                    if (waiting == nullptr)
                    {
                        waiting = design;
                        break;
                    }
            // With both full (32 designs waiting for a worker that has not
            // run for that long) this one is let go: the audio thread stays
            // off the heap.
        }
        if (placed)
            wake.signal();
    }

    // Drops the wish and everything finished or handed back, and cancels the
    // design that runs (a thread that may block, while the audio thread does
    // not use the mailbox: prepare, the destructor). A design that was too
    // far on to notice may still arrive afterwards; takers check what a
    // design was built for.
    void clear()
    {
        write(false, Wish{});
        generation.fetch_add(1, std::memory_order_release);
        delete finished.exchange(nullptr, std::memory_order_acq_rel);
        freeRetired();
        for (auto& waiting : overflow)
            delete std::exchange(waiting, nullptr);
    }

    // Designs built so far (for tests).
    int designsCompleted() const { return completed.load(); }

private:
    static constexpr std::size_t words = (sizeof(Wish) + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t);

    void write(bool present, const Wish& wish)
    {
        std::array<std::uint32_t, words> w{};
        std::memcpy(w.data(), &wish, sizeof(Wish));
        const std::uint32_t s = sequence.load(std::memory_order_relaxed);
        sequence.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        wishPresent.store(present, std::memory_order_relaxed);
        for (std::size_t i = 0; i < words; ++i)
            wishWords[i].store(w[i], std::memory_order_relaxed);
        sequence.store(s + 2, std::memory_order_release);
        if (present)
            wake.signal();
    }

    // The worker: the wish and the sequence count it was read at.
    std::uint32_t read(bool& present, Wish& wish) const
    {
        std::array<std::uint32_t, words> w{};
        for (;;)
        {
            const std::uint32_t before = sequence.load(std::memory_order_acquire);
            present = wishPresent.load(std::memory_order_relaxed);
            for (std::size_t i = 0; i < words; ++i)
                w[i] = wishWords[i].load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if ((before & 1) == 0 && sequence.load(std::memory_order_relaxed) == before)
            {
                std::memcpy(static_cast<void*>(&wish), w.data(), sizeof(Wish)); // trivially copyable
                return before;
            }
            std::this_thread::yield();
        }
    }

    void freeRetired()
    {
        for (auto& slot : retired)
            delete slot.exchange(nullptr, std::memory_order_acquire);
    }

    void run()
    {
        std::uint32_t built = 0; // the sequence count before the first post
        auto nextAttempt = std::chrono::steady_clock::time_point{};
        while (!quit.load(std::memory_order_relaxed))
        {
            freeRetired();
            bool present = false;
            Wish wish{};
            const std::uint32_t s = read(present, wish);
            const bool wanted = present && s != built;
            if (!present)
                built = s;
            if (wanted && std::chrono::steady_clock::now() >= nextAttempt)
            {
                const DesignCancel cancel(generation, generation.load(std::memory_order_acquire));
                try
                {
                    if (std::unique_ptr<Design> d = builder(wish, cancel))
                    {
                        delete finished.exchange(d.release(), std::memory_order_acq_rel);
                        completed.fetch_add(1);
                    }
                    built = s;
                }
                catch (const DesignCancelled&)
                {
                    built = s;
                }
                catch (const std::bad_alloc&)
                {
                    nextAttempt = std::chrono::steady_clock::now() + retryInterval;
                }
                catch (const std::exception&)
                {
                    built = s; // no design for this wish
                }
                continue; // a wish posted meanwhile is taken at once
            }
            if (wanted)
                wake.waitUntil(nextAttempt);
            else
                wake.wait();
        }
    }

    Builder builder;

    std::atomic<std::uint32_t> sequence{0};
    std::atomic<bool> wishPresent{false};
    std::array<std::atomic<std::uint32_t>, words> wishWords{};

    std::atomic<Design*> finished{nullptr};
    std::array<std::atomic<Design*>, 16> retired{};
    std::array<Design*, 16> overflow{}; // audio thread only: hand-backs that found no free slot
    std::atomic<int> completed{0};

    std::atomic<std::uint32_t> generation{0}; // moves on at every stop and clear
    std::atomic<bool> quit{false};
    WakeSignal wake;
    std::thread worker; // last: started once everything above exists
};
