// The whole circuit chain of one processed channel as the channel chain runs
// it per stage sample: drive ("TS", Gain and Tone at mid) x driveLevel 0.5,
// preamp (each channel, knobs at mid) x preampLevel 0.09375 (Level at mid),
// power amp (each tube type, Master 30 %, other knobs at mid) with its
// speaker load, at stage rates of 48 kHz times the oversampling factor.
// Input and output gain are 1. Everything runs in double precision; the
// resamplers are not included (see OversamplingBenchmark).
//
// Counters: ns per host sample (factor stage samples), realtime factor of one
// host-rate channel (audio seconds at 48 kHz per CPU second) and the mean
// Newton iterations per stage sample of the preamp and of the power amp.

#include "models/DriveStage.h"
#include "models/PowerAmpStage.h"
#include "models/PreampStage.h"
#include "models/Taper.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr int hostBlock = 480; // 10 ms of host audio per benchmark iteration
constexpr double driveLevel = 0.5;
constexpr double preampLevel = 0.09375;
constexpr int maxIterations = 20;
constexpr double tolerance = 0.01;

// One second of a plucked low E at the stage rate, re-plucked every half
// second, about 0.2 V peak.
std::vector<double> pluckedInput(double stageRate)
{
    std::vector<double> x(static_cast<std::size_t>(stageRate));
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const double t = std::fmod(n / stageRate, 0.5);
        double sum = 0.0;
        for (int k = 1; k <= 6; ++k)
            sum += std::exp(-t * (2.0 + 3.0 * k)) / k * std::sin(2.0 * pi * 82.41 * k * t);
        x[n] = 0.1 * sum;
    }
    return x;
}

// range(0): preamp channel 0..3; range(1): tube type code (4 = 6L6, 1 = EL34);
// range(2): oversampling factor.
void processChain(benchmark::State& state)
{
    static const TriodeModel model;
    const int channel = static_cast<int>(state.range(0));
    const int factor = static_cast<int>(state.range(2));
    const double stageRate = hostRate * factor;

    DriveStage drive;
    drive.update(DriveType::TS, 0.5, 0.5, stageRate, true);

    std::array<uint8_t, 28> record{};
    for (int i = 0; i <= 11; ++i)
        record[i] = 50;
    record[7] = channel == 3 ? 4 : 0;
    record[12] = channel < 2 ? 50 : 0;
    record[15] = channel == 1 ? 1 : 0;
    PreampStage preamp(model);
    preamp.setup = preampSetupForChannel(channel);
    dispatchPreampSetup(record.data(), stageRate, preamp, true);

    PowerAmpDesign design;
    design.tubeTypeCode = static_cast<int32_t>(state.range(1));
    PowerAmpStage powerAmp;
    powerAmp.loadDesign(design);
    powerAmp.update(0.3, 0.5, 0.5, stageRate, true);
    powerAmp.levelGain = applyTaper(taperLevel, 0.5f);

    const std::vector<double> input = pluckedInput(stageRate);
    const int stageBlock = hostBlock * factor;
    std::size_t position = 0;
    double sink = 0.0;
    int64_t preampIterations = 0, powerAmpIterations = 0;
    for (auto _ : state)
    {
        for (int n = 0; n < stageBlock; ++n)
        {
            const double driven = drive.processSample(input[position]) * driveLevel;
            const double shaped = preamp.solver(driven, preamp, maxIterations, tolerance) * preampLevel;
            sink += powerAmp.processSample(shaped, maxIterations, static_cast<float>(tolerance));
            preampIterations += preamp.lastIterations;
            powerAmpIterations += powerAmp.lastIterationCount();
            position = position + 1 == input.size() ? 0 : position + 1;
        }
        benchmark::DoNotOptimize(sink);
    }

    const double hostSamples = static_cast<double>(state.iterations()) * hostBlock;
    const double stageSamples = hostSamples * factor;
    state.SetItemsProcessed(static_cast<int64_t>(hostSamples));
    state.counters["ns_per_host_sample"] =
        benchmark::Counter(hostSamples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(hostSamples / hostRate, benchmark::Counter::kIsRate);
    state.counters["preamp_newton"] = static_cast<double>(preampIterations) / stageSamples;
    state.counters["poweramp_newton"] = static_cast<double>(powerAmpIterations) / stageSamples;
}
} // namespace

BENCHMARK(processChain)
    ->ArgNames({"channel", "tube", "factor"})
    ->ArgsProduct({{0, 1, 2, 3}, {4, 1}, {1, 2, 4, 8}})
    ->Unit(benchmark::kMillisecond);
