#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <utility>

// One of the three selection groups ("TS"/"SD", "CH1".."CH4", "6L6"/"EL34"):
// on/off parameters of which one member plays. The member that plays is the
// one most recently switched on among those still on; with none on, the last
// one keeps playing. So whatever a host or the window switches, what is lit
// and what plays agree whenever anything is lit.
//
// Called from the parameter listener, on whichever thread changed the
// parameter; lock-free. (Two threads switching members of the same group at
// the same instant may leave either of their answers.)
class SelectionGroup
{
public:
    static constexpr int maxMembers = 4;

    explicit SelectionGroup(int memberCount) : count(memberCount) {}

    int size() const { return count; }
    int playing() const { return current.load(std::memory_order_relaxed); }

    // A member was switched on or off; isOn(i) reads member i's current value.
    // Returns true when another member (or a member switched on anew) must now
    // be built and played.
    template <typename IsOn> bool memberChanged(int member, bool on, IsOn&& isOn)
    {
        if (on)
        {
            stamp[static_cast<size_t>(member)].store(clock.fetch_add(1) + 1, std::memory_order_relaxed);
            current.store(member, std::memory_order_relaxed);
            return true;
        }
        if (member != playing())
            return false;
        const int next = mostRecentOn(isOn);
        if (next < 0)
            return false; // none left on: the last one keeps playing
        current.store(next, std::memory_order_relaxed);
        return true;
    }

    // Members that are on, most recently switched on first (for saving).
    template <typename IsOn> int recencyOrder(std::array<int, maxMembers>& order, IsOn&& isOn) const
    {
        int n = 0;
        for (int i = 0; i < count; ++i)
            if (isOn(i))
                order[static_cast<size_t>(n++)] = i;
        for (int i = 1; i < n; ++i) // insertion sort by descending stamp, ties by descending index
            for (int j = i; j > 0 && later(order[static_cast<size_t>(j)], order[static_cast<size_t>(j - 1)]);
                 --j)
                std::swap(order[static_cast<size_t>(j)], order[static_cast<size_t>(j - 1)]);
        return n;
    }

    // Restores a saved recency (most recent first) and plays its first member.
    // Returns true when the member that plays changed.
    bool restoreOrder(const std::array<int, maxMembers>& order, int n)
    {
        if (n <= 0)
            return false;
        for (int k = n - 1; k >= 0; --k)
            stamp[static_cast<size_t>(order[static_cast<size_t>(k)])].store(clock.fetch_add(1) + 1,
                                                                            std::memory_order_relaxed);
        const int first = order[0];
        return current.exchange(first, std::memory_order_relaxed) != first;
    }

    // The member a set of values alone implies: the most recent of those on.
    template <typename IsOn> int mostRecentOn(IsOn&& isOn) const
    {
        int best = -1;
        for (int i = 0; i < count; ++i)
            if (isOn(i) && (best < 0 || later(i, best)))
                best = i;
        return best;
    }

    // Back to the state of a fresh instance, with `member` playing.
    void reset(int member)
    {
        for (auto& s : stamp)
            s.store(0, std::memory_order_relaxed);
        current.store(member, std::memory_order_relaxed);
    }

private:
    // a was switched on after b; members never switched on tie at 0, and then
    // the later one in the group counts as more recent (the order in which a
    // restored state sets them).
    bool later(int a, int b) const
    {
        const auto sa = stamp[static_cast<size_t>(a)].load(std::memory_order_relaxed);
        const auto sb = stamp[static_cast<size_t>(b)].load(std::memory_order_relaxed);
        return sa != sb ? sa > sb : a > b;
    }

    int count;
    std::array<std::atomic<uint32_t>, maxMembers> stamp{};
    std::atomic<uint32_t> clock{0};
    std::atomic<int> current{0};
};
