// Real-time discipline: processBlock must neither allocate nor free memory,
// at a steady configuration or in the middle of any transition (a new
// oversampling factor, a channel handover, knob glides, a new cabinet, the
// gate, bypass). This program
// replaces the global allocation functions with counting ones that count on
// the audio thread only (the oversampling worker allocates on its own thread,
// which is its purpose) and checks the count across blocks in every routing mode.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocations{0};
thread_local bool counting = false; // set on the thread that plays the audio

void* countedAllocate(std::size_t size)
{
    if (counting)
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
static void countedFree(void* p) noexcept
{
    if (counting && p != nullptr)
        allocations.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}
void operator delete(void* p) noexcept
{
    countedFree(p);
}
void operator delete[](void* p) noexcept
{
    countedFree(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    countedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    countedFree(p);
}

namespace
{
JuceRuntime runtime;

long allocationsDuring(VantoriaAudioProcessor& p, juce::AudioBuffer<float>& buffer, int blocks,
                       bool bypassed = false, bool paced = false)
{
    juce::MidiBuffer midi;
    allocations = 0;
    for (int b = 0; b < blocks; ++b)
    {
        fillSine(buffer, 0, 110.0, 48000.0, 0.5f, b * buffer.getNumSamples());
        if (buffer.getNumChannels() > 1)
            fillSine(buffer, 1, 165.0, 48000.0, 0.5f, b * buffer.getNumSamples());
        counting = true;
        if (bypassed)
            p.processBlockBypassed(buffer, midi);
        else
            p.processBlock(buffer, midi);
        counting = false;
        if (paced) // as a live host: the worker designs while blocks go on
            juce::Thread::sleep(1);
    }
    return allocations.load();
}

// What a host's wrapper hears from the processor (latency, parameter
// changes): it locks and posts, so it must never be called from a block.
struct HostSide : juce::AudioProcessorListener
{
    std::atomic<int> duringBlocks{0};
    std::atomic<int> latencyChanges{0};
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { note(); }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override
    {
        note();
        if (details.latencyChanged)
            ++latencyChanges;
    }
    void note()
    {
        if (counting)
            ++duringBlocks;
    }
};

struct Config
{
    int factor;
    int mode;
};
class ProcessBlockAllocation : public ::testing::TestWithParam<Config>
{
};
} // namespace

TEST_P(ProcessBlockAllocation, processBlockNeitherAllocatesNorFreesThroughAnyTransition)
{
    const auto [factor, mode] = GetParam();
    auto p = makePreparedProcessor(2, 48000.0, 256);
    HostSide host;
    p->addListener(&host);
    setParameter(*p, "Processing Mode", static_cast<float>(mode));
    juce::AudioBuffer<float> buffer(2, 256);
    EXPECT_EQ(allocationsDuring(*p, buffer, 4), 0);

    // A new factor: designed by the worker while these blocks play, then
    // crossfaded in; the old configuration is handed back, not freed here.
    setParameter(*p, "Oversampling", static_cast<float>(factor));
    long duringTransition = 0;
    for (int k = 0; k < 200 && (p->oversamplingFactorInUse() != factor || p->isChangingOversampling()); ++k)
        duringTransition += allocationsDuring(*p, buffer, 10, false, true);
    EXPECT_EQ(duringTransition, 0);
    EXPECT_EQ(p->oversamplingFactorInUse(), factor);

    // From 8x up, Master across a boundary moves the power amp to another
    // rate: a new path from the worker, crossfaded in like a new factor.
    if (factor >= 8)
    {
        setParameter(*p, "Poweramp 6L6 Master", 80);
        long duringDivision = 0;
        for (int k = 0; k < 200 && (p->engine().divisionInUse() != 1 || p->isChangingOversampling()); ++k)
            duringDivision += allocationsDuring(*p, buffer, 10, false, true);
        EXPECT_EQ(duringDivision, 0);
        EXPECT_EQ(p->engine().divisionInUse(), 1);
    }

    // Knob glides, a channel handover and a section fade inside the counted blocks.
    setParameter(*p, "Drive TS Gain", 60);
    setParameter(*p, "Preamp CH1 Bass", 70);
    setParameter(*p, "Poweramp 6L6 Presence", 30);
    setParameter(*p, "CH2", 1);
    setParameter(*p, "Drive On", 0);
    setParameter(*p, "Output", 6);
    EXPECT_EQ(allocationsDuring(*p, buffer, 40), 0);

    // The cabinet: another built-in one with both cuts, then a user response,
    // each designed by the worker while blocks play and crossfaded in; the
    // gate on; the cabinet off and on again.
    setParameter(*p, "Cab", 2);
    setParameter(*p, "Cab Low Cut", 120);
    setParameter(*p, "Cab High Cut", 8000);
    setParameter(*p, "Gate On", 1);
    setParameter(*p, "Gate Threshold", -50);
    const auto settleCabinet = [&](int source)
    {
        long during = 0;
        for (int k = 0; k < 300 && p->cabinetSection().installedWish().source != source; ++k)
            during += allocationsDuring(*p, buffer, 5, false, true);
        EXPECT_EQ(p->cabinetSection().installedWish().source, source);
        return during + allocationsDuring(*p, buffer, 20); // the crossfade and the old design handed back
    };
    EXPECT_EQ(settleCabinet(2), 0);
    // The microphone moved and swapped: the same cabinet designed again.
    setParameter(*p, "Mic Distance", 50);
    setParameter(*p, "Mic", 1);
    long duringMicrophone = 0;
    for (int k = 0; k < 300 && !p->cabinetSection().installedWish().placement.has_value(); ++k)
        duringMicrophone += allocationsDuring(*p, buffer, 5, false, true);
    EXPECT_TRUE(p->cabinetSection().installedWish().placement.has_value());
    EXPECT_EQ(duringMicrophone + allocationsDuring(*p, buffer, 20), 0);
    auto response = std::make_shared<ImpulseResponse>();
    response->sampleRate = 44100.0;
    response->channels.assign(2, std::vector<float>(20000));
    for (int i = 0; i < 20000; ++i)
        response->channels[0][static_cast<size_t>(i)] = response->channels[1][static_cast<size_t>(i)] =
            static_cast<float>(std::exp(-i / 2000.0) * std::cos(0.1 * i));
    p->setUserResponse(response, "stereo.wav");
    setParameter(*p, "Cab", 4);
    EXPECT_EQ(settleCabinet(4), 0);
    setParameter(*p, "Cab On", 0);
    EXPECT_EQ(allocationsDuring(*p, buffer, 20), 0);
    setParameter(*p, "Cab On", 1);
    EXPECT_EQ(allocationsDuring(*p, buffer, 20), 0);

    // Bypass and back.
    EXPECT_EQ(allocationsDuring(*p, buffer, 10, true), 0);
    EXPECT_EQ(allocationsDuring(*p, buffer, 10), 0);

    // Shorter and longer blocks than prepared reuse the prepared buffers.
    juce::AudioBuffer<float> shortBuffer(2, 100);
    EXPECT_EQ(allocationsDuring(*p, shortBuffer, 4), 0);
    juce::AudioBuffer<float> longBuffer(2, 3000);
    EXPECT_EQ(allocationsDuring(*p, longBuffer, 2), 0);

    // Nothing reached the host from inside a block; the new latency reached
    // it from the message loop.
    EXPECT_EQ(host.duringBlocks.load(), 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_EQ(p->getLatencySamples(), p->latencyInUse());
    if (factor > 1)
    {
        EXPECT_GE(host.latencyChanges.load(), 1);
    }
    p->removeListener(&host);
}

INSTANTIATE_TEST_SUITE_P(
    FactorsAndModes, ProcessBlockAllocation,
    ::testing::Values(Config{1, 0}, Config{2, 2}, Config{4, 1}, Config{8, 2}, Config{16, 0}),
    [](const auto& info)
    { return "factor" + std::to_string(info.param.factor) + "mode" + std::to_string(info.param.mode); });
