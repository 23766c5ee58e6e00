// The cabinet's convolution engine against the framework's zero-latency
// convolutions, on the same responses and blocks: our non-uniformly
// partitioned convolver on FFTW, the framework's uniform engine (zero
// latency: its head partition is the block) and its non-uniform engine with
// a 128-tap head. ns per sample of one channel at 48 kHz.

#include "cabinet/ConvolverFilter.h"
#include "cabinet/PartitionedConvolver.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

std::vector<float> response(int taps)
{
    std::vector<float> h(static_cast<size_t>(taps));
    uint32_t seed = 7;
    for (int i = 0; i < taps; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        h[static_cast<size_t>(i)] = static_cast<float>((static_cast<double>(seed >> 8) / 16777216.0 - 0.5) *
                                                       std::exp(-static_cast<double>(i) / (0.2 * taps)));
    }
    return h;
}

std::vector<float> input(int samples)
{
    std::vector<float> x(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        x[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(0.013 * i) + 0.1 * std::sin(0.37 * i));
    return x;
}

void setCounters(benchmark::State& state, int block)
{
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_sample"].value *= 1e9;
}

void partitioned(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    PartitionedConvolver convolver;
    convolver.prepare(static_cast<int>(rate) + 1); // prepared for a 1 s response, as the plug-in is
    const auto h = response(taps);
    ConvolverFilter filter(convolver.layout(), h.data(), taps);
    convolver.install(&filter, 0);
    const auto x = input(block);
    std::vector<float> y(static_cast<size_t>(block));
    for (auto _ : state)
    {
        convolver.process(x.data(), y.data(), block);
        benchmark::DoNotOptimize(y.data());
    }
    setCounters(state, block);
}

// mode 0: the framework's uniform engine at zero latency; 1: its
// non-uniform engine with a 128-tap head.
void framework(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    const int taps = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    auto convolution =
        state.range(2) == 0
            ? std::make_unique<juce::dsp::Convolution>()
            : std::make_unique<juce::dsp::Convolution>(juce::dsp::Convolution::NonUniform{128});
    convolution->prepare({rate, static_cast<juce::uint32>(block), 1});
    const auto h = response(taps);
    juce::AudioBuffer<float> ir(1, taps);
    std::copy(h.begin(), h.end(), ir.getWritePointer(0));
    convolution->loadImpulseResponse(std::move(ir), rate, juce::dsp::Convolution::Stereo::no,
                                     juce::dsp::Convolution::Trim::no, juce::dsp::Convolution::Normalise::no);
    juce::AudioBuffer<float> buffer(1, block);
    const auto x = input(block);
    const auto run = [&]
    {
        std::copy(x.begin(), x.end(), buffer.getWritePointer(0));
        juce::dsp::AudioBlock<float> audio(buffer);
        convolution->process(juce::dsp::ProcessContextReplacing<float>(audio));
    };
    // The response is loaded by the framework's background thread and faded in.
    for (int i = 0; i < 400 && convolution->getCurrentIRSize() != taps; ++i)
    {
        run();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 200; ++i)
        run();
    for (auto _ : state)
    {
        run();
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    setCounters(state, block);
}
} // namespace

BENCHMARK(partitioned)
    ->ArgNames({"taps", "block"})
    ->Args({2048, 512})
    ->Args({2048, 64})
    ->Args({24000, 512})
    ->Args({24000, 64});
BENCHMARK(framework)
    ->ArgNames({"taps", "block", "nonUniform"})
    ->Args({2048, 512, 0})
    ->Args({2048, 64, 0})
    ->Args({24000, 512, 0})
    ->Args({24000, 64, 0})
    ->Args({2048, 512, 1})
    ->Args({2048, 64, 1})
    ->Args({24000, 512, 1})
    ->Args({24000, 64, 1});

BENCHMARK_MAIN();
