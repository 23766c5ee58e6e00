// The tuner's cost. Analysis: PitchDetector fed one second of audio per
// iteration (a plucked low E with noise, read throughout, or white noise,
// which runs step 1 every hop but never step 2), so the time per iteration is
// the analysis thread's CPU per second of audio at ~100 analyses a second;
// counter audio_s_per_cpu_s is its realtime factor. Push: the audio thread's
// side, SampleRing::push of 64-sample blocks; counter ns_per_sample.
#include "tuner/PitchDetector.h"
#include "tuner/SampleRing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<float> oneSecond(double rate, bool note)
{
    std::mt19937 random(5);
    std::normal_distribution<double> gauss(0.0, 1.0);
    std::vector<float> x(static_cast<std::size_t>(rate));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        const double t = static_cast<double>(i) / rate;
        double v = 0.0;
        if (note)
            for (int k = 1; k <= 10 && k * 82.41 < 0.45 * rate; ++k)
                v +=
                    std::sin(2.0 * M_PI * k * 82.41 * std::sqrt((1.0 + 1.0e-4 * k * k) / 1.0001) * t + k) / k;
        x[i] = static_cast<float>(0.1 * v + (note ? 0.003 : 0.03) * gauss(random));
    }
    return x;
}

void analysis(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const bool note = state.range(1) != 0;
    const std::vector<float> x = oneSecond(rate, note);
    PitchDetector detector(rate);
    // A loop of the same second: the first pass holds the attack.
    detector.push(x.data(), static_cast<int>(x.size()));
    int readings = 0;
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < x.size(); i += 480)
            detector.push(x.data() + i, static_cast<int>(std::min<std::size_t>(480, x.size() - i)));
        readings += detector.reading().has_value() ? 1 : 0;
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["reading_share"] = static_cast<double>(readings) / static_cast<double>(state.iterations());
}
BENCHMARK(analysis)
    ->ArgsProduct({{8000, 44100, 48000, 96000, 192000}, {1, 0}})
    ->ArgNames({"rate", "note"})
    ->Unit(benchmark::kMillisecond);

// The audio thread's side alone: 64-sample pushes into a ring that never
// fills (emptied, outside the timing, every 1000 blocks).
void ringPush(benchmark::State& state)
{
    constexpr int block = 64;
    constexpr int blocksBetweenPops = 1000;
    SampleRing ring(block * blocksBetweenPops);
    std::vector<float> x(block, 0.25f), out(block * blocksBetweenPops);
    int pushed = 0;
    for (auto _ : state)
    {
        ring.push(x.data(), block);
        benchmark::ClobberMemory();
        if (++pushed == blocksBetweenPops)
        {
            state.PauseTiming();
            ring.pop(out.data(), out.size());
            pushed = 0;
            state.ResumeTiming();
        }
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["dropped"] = static_cast<double>(ring.droppedSamples());
}
BENCHMARK(ringPush);

} // namespace
