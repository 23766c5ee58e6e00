#pragma once

#include <atomic>
#include <cstdint>
#include <exception>

// Thrown by DesignCancel::check when the design it watches was called off.
struct DesignCancelled : std::exception
{
    const char* what() const noexcept override { return "design cancelled"; }
};

// What a long design polls to learn that nobody wants it any more (the
// worker is stopping, or its mailbox was cleared). A design checks it in its
// long loops, every few hundred microseconds of work, and gives up with
// DesignCancelled. A default one is never cancelled (a design on the calling
// thread: prepare, an offline render).
class DesignCancel
{
public:
    DesignCancel() = default;
    // Cancelled once `generation` moves away from `started`.
    DesignCancel(const std::atomic<std::uint32_t>& generation, std::uint32_t started)
        : watched(&generation), start(started)
    {
    }

    bool requested() const { return watched != nullptr && watched->load(std::memory_order_relaxed) != start; }
    void check() const
    {
        if (requested())
            throw DesignCancelled();
    }

private:
    const std::atomic<std::uint32_t>* watched = nullptr;
    std::uint32_t start = 0;
};
