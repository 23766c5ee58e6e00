#pragma once

#include <atomic>
#include <cstdint>

// One flag per circuit section: 0 up to date, 1 refresh the coefficients after
// a knob change, 2 rebuild after a selection, rate or oversampling change.
struct SectionDirtyFlags
{
    enum : int32_t
    {
        clean = 0,
        refresh = 1,
        rebuild = 2
    };

    std::atomic<int32_t> drive{clean};
    std::atomic<int32_t> preamp{clean};
    std::atomic<int32_t> powerAmp{clean};

    // A knob change: raise 0 to 1, leave 2 alone.
    static void raiseToRefresh(std::atomic<int32_t>& flag)
    {
        int32_t expected = clean;
        flag.compare_exchange_strong(expected, refresh);
    }

    void requestRebuildAll()
    {
        drive.store(rebuild);
        preamp.store(rebuild);
        powerAmp.store(rebuild);
    }

    // Takes the pending request and clears it in one step, so a change that
    // arrives while the section update runs stays pending for the next block.
    static int32_t take(std::atomic<int32_t>& flag) { return flag.exchange(clean); }
};
