// The processor outside its audio callback: what idle instances cost (a
// large session holds dozens) and how long destroying one takes while its
// workers are busy (a project closed right after a cabinet change).

#include "core/VantoriaAudioProcessor.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
constexpr int blockSize = 512;

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void setPlain(VantoriaAudioProcessor& p, const char* id, float v)
{
    auto* param = p.getValueTreeState().getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(v));
}

// A prepared instance with the cabinet on, as a host leaves it between songs.
std::unique_ptr<VantoriaAudioProcessor> preparedInstance(double rate)
{
    auto p = std::make_unique<VantoriaAudioProcessor>();
    setPlain(*p, "Cab On", 1.0f);
    p->setRateAndBufferSizeDetails(rate, blockSize);
    p->prepareToPlay(rate, blockSize);
    return p;
}

void processBlocks(VantoriaAudioProcessor& p, int blocks)
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        buffer.clear();
        p.processBlock(buffer, midi);
    }
}

// 50 prepared instances that have played a little and then wait, as in a
// session that is stopped: the whole process's CPU time over 3 s of wall
// time. cores_busy is that CPU time over the wall time (1 = one core).
void idleInstances(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    const int count = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<VantoriaAudioProcessor>> instances;
    for (int i = 0; i < count; ++i)
    {
        instances.push_back(preparedInstance(48000.0));
        processBlocks(*instances.back(), 8);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the workers finish what the blocks asked
    double busy = 0.0;
    for (auto _ : state)
    {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double cpu = processCpuSeconds() - cpuStart;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        state.SetIterationTime(wall);
        busy = cpu / wall;
    }
    state.counters["cores_busy"] = busy;
    state.counters["percent_of_a_core_per_instance"] = 100.0 * busy / count;
}
BENCHMARK(idleInstances)->Arg(1)->Arg(50)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Destroying an instance `delay` ms after its cabinet changed (the worker
// then designs the new response at the host rate): the time the destructor
// takes, the longest of the iterations.
void teardownAfterCabinetChange(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    const double rate = static_cast<double>(state.range(0));
    const auto delay = std::chrono::milliseconds(state.range(1));
    double longest = 0.0;
    int cabinet = 1;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto p = preparedInstance(rate);
        processBlocks(*p, 2);
        setPlain(*p, "Cab", static_cast<float>(cabinet));
        cabinet = cabinet % 3 + 1;
        processBlocks(*p, 1); // the tick that asks the worker for the new response
        std::this_thread::sleep_for(delay);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        p.reset();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        longest = std::max(longest, seconds);
    }
    state.counters["longest_ms"] = 1e3 * longest;
}
BENCHMARK(teardownAfterCabinetChange)
    ->ArgsProduct({{48000, 192000, 768000}, {0, 10, 20, 40}})
    ->ArgNames({"rate", "delay_ms"})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
