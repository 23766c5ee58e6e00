// Cost of the oversampler: up- plus downsampling of one stereo host block
// (reported per host sample and channel), the same for a host that prepares a
// large maximum and then sends short blocks of varying size, the realtime
// factor at 48 kHz for every prepared maximum from one sample up (blocks of
// that size, as the processor cuts them), and the time of a full redesign.
#include "oversampling/OversamplingController.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
struct StereoBlock
{
    explicit StereoBlock(int length) : left(length), right(length)
    {
        for (int i = 0; i < length; ++i)
        {
            left[i] = static_cast<float>(std::sin(0.01 * i));
            right[i] = static_cast<float>(std::cos(0.013 * i));
        }
    }
    std::vector<float> left, right;
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
};

// One host block of count samples per channel through both resamplers.
void upDown(PolyphaseResampler& up, PolyphaseResampler& down, StereoBlock& block, int count, int factor)
{
    double* const* high = upsampleBlock(up, block.in, count, 2);
    downsampleBlock(down, high, count * factor, block.out, count, 2);
    benchmark::ClobberMemory();
}

void reportPerHostSample(benchmark::State& state, double hostSamplesPerChannel)
{
    state.counters["ns/sample"] = benchmark::Counter(
        hostSamplesPerChannel * 2.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_UpDownPerHostSample(benchmark::State& state)
{
    const int factor = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    PolyphaseResampler up, down;
    double stageSampleRate = 48000.0;
    int latency = 0;
    configureOversampling(FilterSpec{}, up, down, factor, 48000.0, block, true, stageSampleRate, latency);

    StereoBlock io(block);
    for (auto _ : state)
        upDown(up, down, io, block, factor);
    state.SetItemsProcessed(state.iterations() * block * 2);
    reportPerHostSample(state, static_cast<double>(state.iterations()) * block);
}

// Prepared for 4096, fed a seeded sequence of block sizes uniform in 1..511
// (mean 256), as hosts do that announce a large maximum.
void BM_UpDownRandomBlocks(benchmark::State& state)
{
    const int factor = static_cast<int>(state.range(0));
    const int prepared = 4096;
    PolyphaseResampler up, down;
    double stageSampleRate = 48000.0;
    int latency = 0;
    configureOversampling(FilterSpec{}, up, down, factor, 48000.0, prepared, true, stageSampleRate, latency);

    std::mt19937 rng(17);
    std::uniform_int_distribution<int> size(1, 511);
    std::vector<int> counts(1024);
    for (int& c : counts)
        c = size(rng);

    StereoBlock io(prepared);
    std::size_t next = 0;
    double samples = 0.0;
    for (auto _ : state)
    {
        const int count = counts[next];
        next = next + 1 == counts.size() ? 0 : next + 1;
        upDown(up, down, io, count, factor);
        samples += count;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(samples) * 2);
    reportPerHostSample(state, samples);
}

// Prepared for a maximum of `prepared` host samples and fed blocks of exactly
// that size. "realtime" is seconds of stereo audio at 48 kHz per second of
// CPU, with nothing between the resamplers.
void BM_UpDownPreparedMaximum(benchmark::State& state)
{
    const int factor = static_cast<int>(state.range(0));
    const int prepared = static_cast<int>(state.range(1));
    const double rate = 48000.0;
    PolyphaseResampler up, down;
    double stageSampleRate = rate;
    int latency = 0;
    configureOversampling(FilterSpec{}, up, down, factor, rate, prepared, true, stageSampleRate, latency);

    StereoBlock io(prepared);
    for (auto _ : state)
        upDown(up, down, io, prepared, factor);
    const double samples = static_cast<double>(state.iterations()) * prepared;
    state.counters["realtime"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    reportPerHostSample(state, samples);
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
BENCHMARK(BM_UpDownRandomBlocks)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->ArgName("factor")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpDownPreparedMaximum)
    ->ArgsProduct({{2, 4, 8, 16}, {1, 2, 3, 8, 32, 64, 512}})
    ->ArgNames({"factor", "prepared"})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Redesign)->Arg(8)->Arg(16)->Arg(128)->ArgName("factor")->Unit(benchmark::kMillisecond);
