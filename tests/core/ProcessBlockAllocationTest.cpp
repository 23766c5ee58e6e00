// Real-time discipline: processBlock must not allocate at a steady
// configuration. This program replaces the global allocation functions with
// counting ones and checks the count across blocks in every routing mode.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocations{0};
std::atomic<bool> counting{false};

void* countedAllocate(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size)
{
    return countedAllocate(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAllocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
JuceRuntime runtime;

long allocationsDuring(VantoriaAudioProcessor& p, juce::AudioBuffer<float>& buffer, int blocks)
{
    juce::MidiBuffer midi;
    allocations = 0;
    counting = true;
    for (int b = 0; b < blocks; ++b)
    {
        fillSine(buffer, 0, 110.0, 48000.0, 0.5f, b * buffer.getNumSamples());
        if (buffer.getNumChannels() > 1)
            fillSine(buffer, 1, 165.0, 48000.0, 0.5f, b * buffer.getNumSamples());
        p.processBlock(buffer, midi);
    }
    counting = false;
    return allocations.load();
}

struct Config
{
    int factor;
    int mode;
};
class ProcessBlockAllocation : public ::testing::TestWithParam<Config>
{
};
} // namespace

TEST_P(ProcessBlockAllocation, processBlockAllocatesNothingAtASteadyConfiguration)
{
    const auto [factor, mode] = GetParam();
    auto p = makePreparedProcessor(2, 48000.0, 256);
    setParameter(*p, "Oversampling", static_cast<float>(factor));
    setParameter(*p, "Processing Mode", static_cast<float>(mode));
    setParameter(*p, "Drive TS Gain", 60); // knob refresh inside the counted blocks
    juce::AudioBuffer<float> buffer(2, 256);

    // The first block may reconfigure the oversampler (the one allowed allocation).
    juce::MidiBuffer midi;
    buffer.clear();
    p->processBlock(buffer, midi);

    setParameter(*p, "Preamp CH1 Bass", 70);
    setParameter(*p, "Poweramp 6L6 Presence", 30);
    setParameter(*p, "CH2", 1); // a channel rebuild is not a reconfiguration either
    EXPECT_EQ(allocationsDuring(*p, buffer, 8), 0);

    // Shorter blocks reuse the prepared buffers.
    juce::AudioBuffer<float> shortBuffer(2, 100);
    EXPECT_EQ(allocationsDuring(*p, shortBuffer, 4), 0);
}

INSTANTIATE_TEST_SUITE_P(FactorsAndModes, ProcessBlockAllocation,
                         ::testing::Values(Config{1, 0}, Config{1, 2}, Config{4, 1}, Config{8, 2}),
                         [](const auto& info) {
                             return "factor" + std::to_string(info.param.factor) + "mode" +
                                    std::to_string(info.param.mode);
                         });
