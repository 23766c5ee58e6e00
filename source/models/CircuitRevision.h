#pragma once

#include <atomic>
#include <cstdint>

// A number that names one set of a circuit's coefficients: every rebuild of
// them takes a new one (never 0, never reused), and a copy of a circuit keeps
// its number with its coefficients. The lanes form of a pair of circuits, kept
// between runs, compares the two numbers it was packed from with the
// circuits' present ones to know whether their coefficients are still those
// it holds. Lock-free, so the audio thread's knob refreshes may take one.
inline std::uint64_t newCircuitRevision()
{
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

// The revisions of the two circuits a kept lanes form was packed from.
struct PackedRevisions
{
    std::uint64_t first = 0, second = 0; // 0: nothing packed

    // Whether the form still holds the coefficients of two circuits now at
    // revisions a and b (a circuit never built has revision 0: never held).
    bool hold(std::uint64_t a, std::uint64_t b) const
    {
        return a != 0 && b != 0 && a == first && b == second;
    }
};
