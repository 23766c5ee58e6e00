// Counts every operator new of this program: once the detector is built,
// feeding it audio (and so running its analyses) allocates nothing.
#include "tuner/PitchDetector.h"
#include "tuner/TunerSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocations{0};
}

// Replaces the global operator for the whole program, array new included, since its default form
// calls this one.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for exhausted memory.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
TEST(PitchDetectorAllocation, analysesAllocateNothing)
{
    for (double rate : {8000.0, 44100.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        const std::vector<float> x =
            tunersignals::makeNote(tunersignals::Kind::pluckedNoisy, 41.2, rate, 1.0, 0.2, 9);
        PitchDetector detector(rate);
        // Taken after the signal and the detector are built, so their own allocations don't count.
        const long before = allocations.load();
        for (std::size_t i = 0; i < x.size(); i += 333)
            detector.push(x.data() + i, static_cast<int>(std::min<std::size_t>(333, x.size() - i)));
        // Polled before the counter is compared, so reading() is covered too; a value also proves
        // that analyses really ran.
        const bool read = detector.reading().has_value();
        EXPECT_EQ(allocations.load() - before, 0);
        EXPECT_TRUE(read);
    }
}
} // namespace
