#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// A single-producer single-consumer ring of float samples between the audio
// thread (push) and an analysis thread (pop).
//
// The two sides share only two monotonic counters: samples written and
// samples read. The producer publishes its count with a release store after
// copying, the consumer with a release store after reading, so each side sees
// the other's samples (or freed space) complete before the count that covers
// them. push is wait-free: no allocation, no lock, no system call; what does
// not fit is not written (nothing unread is overwritten) and is counted as
// dropped, so the consumer receives exactly the pushed stream minus the tails
// of the blocks that found the ring full, in order. The storage is one power
// of two at least the requested capacity, made in the constructor.
class SampleRing
{
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the counters must be lock-free");

public:
    explicit SampleRing(std::size_t minimumCapacity)
    {
        std::size_t size = 1;
        while (size < minimumCapacity)
            size <<= 1;
        capacityValue = size;
        mask = size - 1;
        storage = std::make_unique<float[]>(size);
    }

    SampleRing(const SampleRing&) = delete;
    SampleRing& operator=(const SampleRing&) = delete;

    std::size_t capacity() const { return capacityValue; }

    // Producer: appends what fits of x[0..n); returns the number written.
    std::size_t push(const float* x, std::size_t n)
    {
        const std::uint64_t w = written.load(std::memory_order_relaxed);
        const std::uint64_t r = read.load(std::memory_order_acquire);
        const std::size_t space = capacityValue - static_cast<std::size_t>(w - r);
        const std::size_t count = n < space ? n : space;
        copyIn(static_cast<std::size_t>(w) & mask, x, count);
        written.store(w + count, std::memory_order_release);
        if (count < n)
            dropped.fetch_add(n - count, std::memory_order_relaxed);
        return count;
    }

    // Consumer: moves up to maxCount samples into dest; returns how many.
    std::size_t pop(float* dest, std::size_t maxCount)
    {
        const std::uint64_t r = read.load(std::memory_order_relaxed);
        const std::uint64_t w = written.load(std::memory_order_acquire);
        const std::size_t available = static_cast<std::size_t>(w - r);
        const std::size_t count = maxCount < available ? maxCount : available;
        copyOut(static_cast<std::size_t>(r) & mask, dest, count);
        read.store(r + count, std::memory_order_release);
        return count;
    }

    // Samples waiting: exact on the consumer's thread (more may arrive at
    // any moment), an upper bound on the producer's.
    std::size_t size() const
    {
        return static_cast<std::size_t>(written.load(std::memory_order_acquire) -
                                        read.load(std::memory_order_acquire));
    }

    // Samples that found the ring full since construction.
    std::uint64_t droppedSamples() const { return dropped.load(std::memory_order_relaxed); }

private:
    void copyIn(std::size_t start, const float* x, std::size_t count)
    {
        const std::size_t first = count < capacityValue - start ? count : capacityValue - start;
        for (std::size_t i = 0; i < first; ++i)
            storage[start + i] = x[i];
        for (std::size_t i = first; i < count; ++i)
            storage[i - first] = x[i];
    }

    void copyOut(std::size_t start, float* dest, std::size_t count) const
    {
        const std::size_t first = count < capacityValue - start ? count : capacityValue - start;
        for (std::size_t i = 0; i < first; ++i)
            dest[i] = storage[start + i];
        for (std::size_t i = first; i < count; ++i)
            dest[i] = storage[i - first];
    }

    std::unique_ptr<float[]> storage;
    std::size_t capacityValue = 0;
    std::size_t mask = 0;

    // Written by the producer only / by the consumer only; apart so the two
    // cores do not trade one cache line on every block.
    alignas(64) std::atomic<std::uint64_t> written{0};
    alignas(64) std::atomic<std::uint64_t> read{0};
    alignas(64) std::atomic<std::uint64_t> dropped{0};
};
