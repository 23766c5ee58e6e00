#pragma once

#include <atomic>

// The peak level of a stream, handed from the audio thread to the window.
//
// The audio thread offers the peak of each block it processed; the window
// takes the highest peak offered since its last look, at its frame rate, and
// the level starts again from zero. One atomic float carries it: offer raises
// it with a compare-and-swap loop (it only ever raises, so a take in between
// loses nothing: the peak lands either before the take, in what it returns,
// or after it, in the next), take swaps in zero. Both are lock-free; no
// block's peak is missed however the two threads interleave.
class LevelMeterFeed
{
    static_assert(std::atomic<float>::is_always_lock_free, "the peak must be lock-free");

public:
    // Audio thread: a block's peak, as a linear magnitude (non-finite values
    // are ignored: the input guard has already replaced them).
    void offer(float peak) noexcept
    {
        if (!(peak > 0.0f) || !(peak < 3.0e38f))
            return;
        float seen = level.load(std::memory_order_relaxed);
        while (peak > seen && !level.compare_exchange_weak(seen, peak, std::memory_order_relaxed))
        {
        }
    }

    // Window: the highest peak offered since the previous take (0 for none).
    float take() noexcept { return level.exchange(0.0f, std::memory_order_relaxed); }

private:
    std::atomic<float> level{0.0f};
};
