// The real FFT engines behind the TRDFT contract: a forward plus an inverse
// transform at the sizes the resamplers use (2 x the hop: 128 for 64-sample
// blocks up to 4096 for 2048) and the design's minimum-phase sizes.
#include "oversampling/FftwRealFft.h"
#include "oversampling/TRDFT.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
void fill(TRDFT& fft)
{
    for (std::uint32_t i = 0; i < fft.size; ++i)
        fft.data[i] = std::sin(0.1 * i);
}

void forwardInverse(benchmark::State& state, FftEngine engine)
{
    TRDFT fft(engine);
    fft.setSize(static_cast<std::uint32_t>(state.range(0)));
    fill(fft);
    for (auto _ : state)
    {
        fft.transform(1);
        fft.transform(-1);
        benchmark::DoNotOptimize(fft.data.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RadixTwo(benchmark::State& state)
{
    forwardInverse(state, FftEngine::radixTwo);
}
void BM_Fftw(benchmark::State& state)
{
    forwardInverse(state, FftEngine::fftw);
}

// FFTW with measured instead of estimated plans, to see what planning effort buys.
void BM_FftwMeasured(benchmark::State& state)
{
    const auto n = static_cast<std::uint32_t>(state.range(0));
    FftwRealFft fft(FftwRealFft::Effort::measure);
    fft.setSize(n);
    AlignedBuffer<double> x(n);
    for (std::uint32_t i = 0; i < n; ++i)
        x[i] = std::sin(0.1 * i);
    for (auto _ : state)
    {
        fft.forward(x.data());
        fft.inverse(x.data());
        benchmark::DoNotOptimize(x.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
} // namespace

BENCHMARK(BM_RadixTwo)->RangeMultiplier(2)->Range(128, 4096)->Arg(16384)->Arg(262144);
BENCHMARK(BM_Fftw)->RangeMultiplier(2)->Range(128, 4096)->Arg(16384)->Arg(262144);
BENCHMARK(BM_FftwMeasured)->RangeMultiplier(2)->Range(128, 4096);
