#pragma once

// Global allocation seam for one test program (include it in exactly one
// source file of the program): counts every operator new and can be armed to
// throw std::bad_alloc on the k-th allocation from now, on whichever thread
// makes it.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace allocation_seam
{
inline std::atomic<long> allocationCount{0};
inline std::atomic<long> failCountdown{-1}; // -1: never fail; k: the allocation after the next k fails

inline void* allocate(std::size_t size, std::size_t alignment)
{
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    if (failCountdown.load(std::memory_order_relaxed) >= 0 && failCountdown.fetch_sub(1) == 0)
        throw std::bad_alloc();
    size = size == 0 ? 1 : size;
    void* p = alignment <= alignof(std::max_align_t)
                  ? std::malloc(size)
                  : std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}
} // namespace allocation_seam

void* operator new(std::size_t size)
{
    return allocation_seam::allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a)
{
    return allocation_seam::allocate(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    std::free(p);
}
