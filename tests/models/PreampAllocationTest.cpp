// The preamp's audio-thread work (per-sample solve and coefficient refresh)
// must not touch the heap. This program replaces the global allocation
// functions with counting ones.

#include "models/PreampChannels.h"
#include "models/PreampStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocations{0};
}

// The default array and nothrow forms of new forward here, so they are counted too.
void* operator new(std::size_t size)
{
    ++allocations;
    // malloc(0) may return null, which would be taken for exhaustion and throw, so a zero size
    // asks for one byte.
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

TEST(PreampAllocation, solvingAndRebuildingTheCircuitNeverAllocates)
{
    static const TriodeModel model;
    for (int channel : {0, 1, 2, 3})
    {
        SCOPED_TRACE(channel);
        const PreampChannel& ch = preampChannels()[static_cast<std::size_t>(channel)];
        PreampKnobs knobs;
        PreampStage stage(model);

        // Read after the model, knobs and stage exist, so what their construction allocates stays
        // out of the comparison.
        const long before = allocations.load();
        setupPreamp(ch, preampKnobPositions(knobs, ch), 48000.0, stage, true);
        double sink = 0.0;
        for (int n = 0; n < 4800; ++n)
        {
            // Halfway through, a refresh with the last argument false runs on a stage already in
            // use, inside the counted span.
            if (n == 2400)
            {
                knobs.gain = 80;
                setupPreamp(ch, preampKnobPositions(knobs, ch), 48000.0, stage, false);
            }
            // A NaN or infinite sample leaves the sum non-finite, so one check after the loop
            // covers all 4800.
            sink += stage.solver(0.2 * std::sin(0.01 * n), stage, 20, 0.01);
        }
        EXPECT_EQ(allocations.load(), before);
        EXPECT_TRUE(std::isfinite(sink));
    }
}
