// Preparing a cabinet response off the audio thread: the resampler on a one
// second stereo response from and to the extreme rates, and the whole
// preparation (resample, trim, cuts, cap, loudness) at common host rates.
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
} // namespace
