// DriveStage::processSample cost per sample for both pedals at low and high
// gain, driven by a 1 V peak 1 kHz sine at 48 kHz (a hard-played guitar after
// the input gain). Counters: ns per sample, realtime factor at 48 kHz (audio
// seconds per CPU second) and the clipper's mean Newton iterations per sample.
#include "models/DriveStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

void driveProcessSample(benchmark::State& state)
{
    const DriveType type = static_cast<DriveType>(state.range(0));
    const double gain = state.range(1) != 0 ? 0.999 : 0.001;
    DriveStage stage;
    stage.update(type, gain, 0.5, sampleRate, true);

    std::vector<double> input(4800); // 100 periods
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n) / sampleRate);

    double sink = 0.0;
    long iterations = 0;
    for (auto _ : state)
    {
        for (double x : input)
        {
            sink += stage.processSample(x);
            iterations += stage.clipperStage().iterations;
        }
        benchmark::DoNotOptimize(sink);
    }

    const double samples = static_cast<double>(state.iterations()) * static_cast<double>(input.size());
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x48k"] = benchmark::Counter(samples / sampleRate, benchmark::Counter::kIsRate);
    state.counters["mean_newton_iterations"] = static_cast<double>(iterations) / samples;
}
} // namespace

BENCHMARK(driveProcessSample)
    ->ArgNames({"type", "highGain"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1});
