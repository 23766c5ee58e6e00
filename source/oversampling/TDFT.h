#pragma once

#include "AlignedBuffer.h"

#include <cstdint>

// Base of the transform objects: a power-of-two transform that works in place
// on its own data buffer. Sample is the type of the data, Twiddle the type of
// the engine's tables. Callers write their input into data, call transform and
// read the result from data.
template <typename Sample, typename Twiddle> class TDFT
{
public:
    using SampleType = Sample;
    using TwiddleType = Twiddle;

    virtual ~TDFT() = default;

    // direction 1 forward, -1 inverse (see the derived class for the layout).
    virtual void transform(int direction) = 0;

    // n: a power of two, at least 2. data keeps its old values (new entries are
    // zero; shrinking keeps the allocation) and the engine's tables are rebuilt
    // for n here, so that no transform ever allocates or plans.
    void setSize(std::uint32_t n)
    {
        data.resize(n);
        size = n;
        resizeEngine(n);
    }

    AlignedBuffer<Sample> data;
    std::uint32_t size = 0;

protected:
    TDFT() = default;
    TDFT(TDFT&&) noexcept = default;
    TDFT& operator=(TDFT&&) noexcept = default;
    TDFT(const TDFT&) = delete;
    TDFT& operator=(const TDFT&) = delete;

    virtual void resizeEngine(std::uint32_t n) = 0;
};
