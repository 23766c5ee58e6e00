// Preparing a cabinet response off the audio thread: the resampler on a one
// second stereo response from and to the extreme rates, the whole
// preparation (resample, trim, cuts, cap, loudness) at common host rates, and
// the design of a built-in cabinet with its own microphone or one placed
// elsewhere (the worker's cost of a microphone move).
#include "cabinet/BuiltInCabinets.h"
#include "cabinet/ResponseResampler.h"
#include "cabinet/ResponseShaping.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
// One second of stereo noise decaying by 60 dB: every sample non-silent.
ImpulseResponse decayingNoise(double rate)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    ImpulseResponse r;
    r.sampleRate = rate;
    const auto n = static_cast<std::size_t>(rate);
    r.channels.assign(2, std::vector<float>(n));
    for (auto& c : r.channels)
        for (std::size_t i = 0; i < n; ++i)
            c[i] = dist(rng) * static_cast<float>(std::pow(10.0, -3.0 * static_cast<double>(i) / rate));
    return r;
}

void resampleOneSecondStereo(benchmark::State& state)
{
    const double from = static_cast<double>(state.range(0));
    const double to = static_cast<double>(state.range(1));
    const ImpulseResponse source = decayingNoise(from);
    for (auto _ : state)
    {
        ImpulseResponse out = resampleResponse(source, to);
        benchmark::DoNotOptimize(out.channels[0].data());
    }
}
BENCHMARK(resampleOneSecondStereo)
    ->Args({768000, 48000})
    ->Args({768000, 44100})
    ->Args({768000, 8000})
    ->Args({8000, 768000})
    ->Args({44100, 768000})
    ->Args({44100, 48000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void prepareOneSecondStereo(benchmark::State& state)
{
    const double from = static_cast<double>(state.range(0));
    const double host = static_cast<double>(state.range(1));
    const ImpulseResponse source = decayingNoise(from);
    for (auto _ : state)
    {
        ImpulseResponse out = prepareCabinetResponse(source, host, 80.0, 8000.0);
        benchmark::DoNotOptimize(out.channels[0].data());
    }
}
BENCHMARK(prepareOneSecondStereo)
    ->Args({44100, 48000})
    ->Args({96000, 44100})
    ->Args({768000, 48000})
    ->Args({48000, 768000})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// range(0): cabinet; range(1): host rate; range(2): 0 its own microphone,
// 1-3 a dynamic, ribbon or condenser halfway to the edge, 10 cm beyond the
// grille, 20 degrees off the axis.
void designCabinet(benchmark::State& state)
{
    const int cabinet = static_cast<int>(state.range(0));
    const double rate = static_cast<double>(state.range(1));
    const int microphone = static_cast<int>(state.range(2));
    const MicPlacement placement =
        microphone == 0 ? builtInCabinetPlacement(cabinet)
                        : micPlacementFromGrille(0.5, 0.1, 20.0 * 3.14159265358979323846 / 180.0,
                                                 static_cast<MicrophoneKind>(microphone - 1));
    for (auto _ : state)
    {
        ImpulseResponse out = builtInCabinetResponse(cabinet, placement, rate);
        benchmark::DoNotOptimize(out.channels[0].data());
    }
}
BENCHMARK(designCabinet)
    ->ArgsProduct({{0, 1, 2, 3}, {48000}, {0, 1, 2, 3}})
    ->Args({2, 44100, 1})
    ->Args({2, 96000, 1})
    ->Args({2, 768000, 0})
    ->Args({2, 768000, 1})
    ->Args({1, 768000, 2})
    ->Unit(benchmark::kMillisecond);
} // namespace
