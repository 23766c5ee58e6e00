// Cost of the oversampler: up- plus downsampling of one stereo host block
// (reported per host sample and channel) and the time of a full redesign.
#include "oversampling/OversamplingController.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
void BM_UpDownPerHostSample(benchmark::State& state)
{
    const int factor = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const FilterSpec spec;
    PolyphaseResampler up, down;
    double stageSampleRate = 48000.0;
    int latency = 0;
    configureOversampling(spec, up, down, factor, 48000.0, block, true, stageSampleRate, latency);

    std::vector<float> left(block), right(block);
    for (int i = 0; i < block; ++i)
    {
        left[i] = static_cast<float>(std::sin(0.01 * i));
        right[i] = static_cast<float>(std::cos(0.013 * i));
    }
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    for (auto _ : state)
    {
        double* const* high = upsampleBlock(up, in, block, 2);
        downsampleBlock(down, high, static_cast<int>(up.outputBlockSize), out, block, 2);
        benchmark::ClobberMemory();
    }
    // items = host samples per channel
    state.SetItemsProcessed(state.iterations() * block * 2);
    state.counters["ns/sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block * 2,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Redesign(benchmark::State& state)
{
    const int factor = static_cast<int>(state.range(0));
    const FilterSpec spec;
    for (auto _ : state)
    {
        PolyphaseResampler up, down;
        double stageSampleRate = 48000.0;
        int latency = 0;
        configureOversampling(spec, up, down, factor, 48000.0, 512, true, stageSampleRate, latency);
        benchmark::DoNotOptimize(latency);
    }
}
} // namespace

BENCHMARK(BM_UpDownPerHostSample)
    ->ArgsProduct({{2, 4, 8, 16}, {64, 512, 2048}})
    ->ArgNames({"factor", "block"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Redesign)->Arg(8)->Arg(16)->Arg(128)->ArgName("factor")->Unit(benchmark::kMillisecond);
