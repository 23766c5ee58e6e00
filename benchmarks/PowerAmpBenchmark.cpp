// Power amp (push-pull stage, transformer, feedback and speaker load) at 48 kHz
// times an oversampling factor, for both tube types, moderate and heavy drive.
// Counters: ns per stage sample, realtime factor (audio seconds per CPU
// second) and mean Newton iterations per sample.

#include "models/PowerAmpStage.h"
#include "models/Taper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr int blockSize = 4800; // stage samples

// A preamp-like signal: a 110 Hz tone with a few harmonics at the given peak
// volts; 0.1 s, eleven periods, so that it repeats seamlessly.
std::vector<double> drivenInput(double peak, double rate)
{
    std::vector<double> x(static_cast<std::size_t>(0.1 * rate));
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const double t = n / rate;
        x[n] = peak * (0.7 * std::sin(2.0 * pi * 110.0 * t) + 0.2 * std::sin(2.0 * pi * 220.0 * t) +
                       0.1 * std::sin(2.0 * pi * 330.0 * t));
    }
    return x;
}

// range(0): tube type code (4 = 6L6, 1 = EL34); range(1): input peak in
// volts; range(2): oversampling factor.
void processPowerAmp(benchmark::State& state)
{
    const double rate = hostRate * static_cast<double>(state.range(2));
    PowerAmpDesign design;
    design.tubeTypeCode = static_cast<int32_t>(state.range(0));
    PowerAmpStage stage;
    stage.loadDesign(design);
    stage.update(0.3, 0.5, 0.5, rate, true);
    stage.levelGain = applyTaper(taperLevel, 0.5f);

    const std::vector<double> input = drivenInput(static_cast<double>(state.range(1)), rate);
    std::size_t position = 0;
    double sink = 0.0;
    int64_t iterations = 0;
    for (auto _ : state)
    {
        for (int n = 0; n < blockSize; ++n)
        {
            sink += stage.processSample(input[position], 20, 0.01f);
            iterations += stage.lastIterationCount();
            if (++position == input.size())
                position = 0;
        }
        benchmark::DoNotOptimize(sink);
    }
    const double samples = static_cast<double>(state.iterations()) * blockSize;
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
    state.counters["newton_iterations"] = static_cast<double>(iterations) / samples;
}
} // namespace

// Moderate: 2 V from the preamp (0.04 V at the grids); heavy: 200 V (plates
// at the clamps). At 48 kHz, the usual 16 times oversampled, and 128 times
// (6.144 MHz, offline), heavy.
BENCHMARK(processPowerAmp)
    ->ArgNames({"tube", "peakV", "factor"})
    ->Args({4, 2, 1})
    ->Args({4, 200, 1})
    ->Args({1, 2, 1})
    ->Args({1, 200, 1})
    ->Args({4, 200, 16})
    ->Args({1, 200, 16})
    ->Args({4, 200, 128})
    ->Args({1, 200, 128})
    ->Unit(benchmark::kMillisecond);
