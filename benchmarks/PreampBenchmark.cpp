// The four preamp channels on a plucked-string-like input at 48 kHz.
// Counters: ns per sample, realtime factor (audio seconds per CPU second at
// 48 kHz) and mean Newton iterations per sample.

#include "models/PreampChannels.h"
#include "models/PreampStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr int blockSize = 4800; // 0.1 s

// Decaying harmonics of a plucked low E, re-plucked every half second, about
// 0.2 V peak like a humbucker driven hard.
std::vector<double> pluckedInput()
{
    std::vector<double> x(static_cast<std::size_t>(rate));
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const double t = std::fmod(n / rate, 0.5);
        double sum = 0.0;
        for (int k = 1; k <= 6; ++k)
            sum += std::exp(-t * (2.0 + 3.0 * k)) / k * std::sin(2.0 * pi * 82.41 * k * t);
        x[n] = 0.1 * sum;
    }
    return x;
}

void solvePreamp(benchmark::State& state)
{
    static const TriodeModel model;
    const int channel = static_cast<int>(state.range(0));
    PreampKnobs knobs;
    knobs.gain = static_cast<uint8_t>(state.range(1));

    PreampStage stage(model);
    const PreampChannel& ch = preampChannels()[static_cast<std::size_t>(channel)];
    setupPreamp(ch, preampKnobPositions(knobs, ch), rate, stage, true);

    const std::vector<double> input = pluckedInput();
    std::size_t position = 0;
    double sink = 0.0;
    int64_t iterations = 0;
    for (auto _ : state)
    {
        for (int n = 0; n < blockSize; ++n)
        {
            sink += stage.solver(input[position], stage, 20, 0.01);
            iterations += stage.lastIterations;
            position = position + 1 == input.size() ? 0 : position + 1;
        }
        benchmark::DoNotOptimize(sink);
    }

    const double samples = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(samples));
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    state.counters["newton_per_sample"] = static_cast<double>(iterations) / samples;
}
} // namespace

// (channel 0..3 = "CH1".."CH4"; Gain byte 50 = realistic, 100 = high gain)
BENCHMARK(solvePreamp)->ArgNames({"channel", "gain"})->ArgsProduct({{0, 1, 2, 3}, {50, 100}});
