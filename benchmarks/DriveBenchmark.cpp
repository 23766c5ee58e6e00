// DriveStage cost per sample for both pedals at low and high gain, driven by a
// 1 V peak 1 kHz sine at 48 kHz (a hard-played guitar after the input gain):
// sample by sample (processSample), over blocks (processBlock) and as a
// stereo pair (processBlockPair, both channels with the same sine). Counters:
// ns per frame (one sample of every channel run), realtime factor at 48 kHz
// (audio seconds per CPU second) and the clipper's mean Newton iterations per
// channel sample.
#include "models/DriveStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 4800; // 100 periods

enum Mode
{
    perSample = 0,
    block = 1,
    pair = 2
};

void driveProcess(benchmark::State& state)
{
    const DriveType type = static_cast<DriveType>(state.range(0));
    const double gain = state.range(1) != 0 ? 0.999 : 0.001;
    const Mode mode = static_cast<Mode>(state.range(2));
    DriveStage left, right;
    left.update(type, gain, 0.5, sampleRate, true);
    right.update(type, gain, 0.5, sampleRate, true);

    std::vector<double> input(blockSize);
    for (size_t n = 0; n < input.size(); ++n)
        input[n] = std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(n) / sampleRate);
    std::vector<double> a(blockSize), b(blockSize);

    double sink = 0.0;
    long iterations = 0;
    for (auto _ : state)
    {
        if (mode == perSample)
        {
            for (int n = 0; n < blockSize; ++n)
            {
                sink += left.processSample(input[static_cast<size_t>(n)]);
                iterations += left.clipperStage().iterations;
            }
        }
        else
        {
            a = input;
            if (mode == block)
                left.processBlock(a.data(), blockSize);
            else
            {
                b = input;
                DriveStage::processBlockPair(left, right, a.data(), b.data(), blockSize);
                sink += b.back();
            }
            sink += a.back();
        }
        benchmark::DoNotOptimize(sink);
    }

    const double frames = static_cast<double>(state.iterations()) * blockSize;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x48k"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
    if (mode == perSample)
        state.counters["mean_newton_iterations"] = static_cast<double>(iterations) / frames;
}
} // namespace

BENCHMARK(driveProcess)
    ->ArgNames({"type", "highGain", "mode"})
    ->ArgsProduct({{0, 1}, {0, 1}, {perSample, block, pair}});
