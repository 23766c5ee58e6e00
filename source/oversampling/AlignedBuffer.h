#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// A heap array of trivially copyable values on a 64-byte boundary (one cache
// line, and the widest vector load), so that the FFT and the convolution loops
// can use aligned accesses. Growing keeps the existing values and zeroes the new
// ones; shrinking keeps the allocation. Copies are deep.
template <typename T> class AlignedBuffer
{
    static_assert(std::is_trivially_copyable<T>::value, "AlignedBuffer holds plain values only");

public:
    static constexpr std::size_t alignment = 64;

    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t count) { resize(count); }

    AlignedBuffer(const AlignedBuffer& other)
    {
        resize(other.count);
        if (other.count > 0)
            std::memcpy(values, other.values, other.count * sizeof(T));
    }

    AlignedBuffer(AlignedBuffer&& other) noexcept
        : values(std::exchange(other.values, nullptr)), count(std::exchange(other.count, 0)),
          capacity(std::exchange(other.capacity, 0))
    {
    }

    AlignedBuffer& operator=(AlignedBuffer other) noexcept
    {
        swap(other);
        return *this;
    }

    ~AlignedBuffer() { release(); }

    void swap(AlignedBuffer& other) noexcept
    {
        std::swap(values, other.values);
        std::swap(count, other.count);
        std::swap(capacity, other.capacity);
    }

    // Keeps min(old, newCount) values; values beyond the old size are zero.
    void resize(std::size_t newCount)
    {
        if (newCount > capacity)
        {
            T* fresh = static_cast<T*>(::operator new (newCount * sizeof(T), std::align_val_t{alignment}));
            const std::size_t kept = count;
            if (kept > 0)
                std::memcpy(fresh, values, kept * sizeof(T));
            release();
            values = fresh;
            count = kept;
            capacity = newCount;
        }
        if (newCount > count)
            std::memset(static_cast<void*>(values + count), 0, (newCount - count) * sizeof(T));
        count = newCount;
    }

    // Resizes and clears every value.
    void assignZero(std::size_t newCount)
    {
        resize(newCount);
        clear();
    }

    void clear()
    {
        if (count > 0)
            std::memset(static_cast<void*>(values), 0, count * sizeof(T));
    }

    T* data() { return values; }
    const T* data() const { return values; }
    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& operator[](std::size_t i) { return values[i]; }
    const T& operator[](std::size_t i) const { return values[i]; }
    T* begin() { return values; }
    T* end() { return values + count; }
    const T* begin() const { return values; }
    const T* end() const { return values + count; }

private:
    void release() noexcept
    {
        if (values != nullptr)
            ::operator delete (values, std::align_val_t{alignment});
        values = nullptr;
        count = 0;
        capacity = 0;
    }

    T* values = nullptr;
    std::size_t count = 0;
    std::size_t capacity = 0;
};
