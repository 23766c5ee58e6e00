// The cabinet's zero-latency partitioned convolution, one channel.
//
// Counters: ns per sample, realtime_x48k (audio seconds at 48 kHz per CPU
// second); for the per-call rows the longest call against the time the block
// lasts at its rate. Rows:
//   Convolve/taps/block          prepared for the response's own length
//   ConvolveSecondLayout/...     prepared for one second at 48 kHz, shorter response
//   Crossfade/taps/block         two filters fading all the time
//   Install/taps                 one install (instant switch), at the worst phase
//   LongestCall/rate/taps/block  longest process call over a stream
//   Layout<shape>/taps           the shapes the default layout was chosen from
//   MeasuredPlans/taps/block     FFTW measured instead of estimated plans
#include "cabinet/ConvolverFilter.h"
#include "cabinet/ConvolverKernels.h"
#include "cabinet/PartitionedConvolver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <time.h>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;

std::vector<float> noise(std::size_t n, unsigned seed, float level)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    std::vector<float> x(n);
    for (float& v : x)
        v = dist(rng);
    return x;
}

// A decaying noise response (-60 dB at its end), as a cabinet's tail decays.
std::vector<float> response(int taps, unsigned seed)
{
    std::vector<float> h = noise(static_cast<std::size_t>(taps), seed, 1.0f);
    const double rate = std::log(1000.0) / taps;
    for (int i = 0; i < taps; ++i)
        h[static_cast<std::size_t>(i)] *= static_cast<float>(std::exp(-rate * i));
    return h;
}

// CPU time of this thread (s): a call's own cost, without the time other
// processes of a shared machine take the core away.
double threadSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

struct Rig
{
    Rig(const ConvolverLayout& layout, int taps,
        FftwFloatPlan::Effort effort = FftwFloatPlan::Effort::estimate)
        : a(layout, response(taps, 1).data(), taps), b(layout, response(taps, 2).data(), taps),
          x(noise(1 << 18, 3, 0.5f)), y(x.size())
    {
        convolver.prepare(layout, effort);
        convolver.install(&a, 0);
    }

    // Next block of the input loop.
    void run(int block)
    {
        if (position + static_cast<std::size_t>(block) > x.size())
            position = 0;
        convolver.process(x.data() + position, y.data() + position, block);
        position += static_cast<std::size_t>(block);
    }

    ConvolverFilter a, b;
    PartitionedConvolver convolver;
    std::vector<float> x, y;
    std::size_t position = 0;
};

void setCounters(benchmark::State& state, double samples, double rate)
{
    state.counters["ns_per_sample"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x48k"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}

void stream(benchmark::State& state, Rig& rig, int block)
{
    for (int i = 0; i < 64; ++i) // past the first windows of every level
        rig.run(block);
    for (auto _ : state)
    {
        rig.run(block);
        benchmark::ClobberMemory();
    }
    setCounters(state, static_cast<double>(state.iterations()) * block, hostRate);
    state.SetLabel(convolverKernelName());
}

void BM_Convolve(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    Rig rig(ConvolverLayout::forTaps(taps), taps);
    stream(state, rig, static_cast<int>(state.range(1)));
}

void BM_ConvolveSecondLayout(benchmark::State& state)
{
    Rig rig(ConvolverLayout::forTaps(48000), static_cast<int>(state.range(0)));
    stream(state, rig, static_cast<int>(state.range(1)));
}

void BM_Crossfade(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    Rig rig(ConvolverLayout::forTaps(taps), taps);
    rig.convolver.install(&rig.b, INT_MAX); // fades for the whole run
    stream(state, rig, static_cast<int>(state.range(1)));
}

void BM_MeasuredPlans(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    Rig rig(ConvolverLayout::forTaps(taps), taps, FftwFloatPlan::Effort::measure);
    stream(state, rig, static_cast<int>(state.range(1)));
}

// One instant switch, timed alone (thread CPU time), one sample before a boundary of the
// largest partition (the playing window and nearly all of the next window's
// products of every level are computed at once).
void BM_Install(benchmark::State& state)
{
    const int taps = static_cast<int>(state.range(0));
    const ConvolverLayout layout = ConvolverLayout::forTaps(taps);
    Rig rig(layout, taps);
    const int largest = layout.levels().empty() ? 64 : layout.levels().back().partition;
    const ConvolverFilter* next = &rig.b;
    for (auto _ : state)
    {
        rig.convolver.reset();
        rig.position = 0;
        for (int i = 0; i < 4; ++i)
            rig.run(largest);
        rig.run(largest - 1);
        const double start = threadSeconds();
        rig.convolver.install(next, 0);
        const ConvolverFilter* old = rig.convolver.takeRetired();
        state.SetIterationTime(threadSeconds() - start);
        next = old;
    }
}

// The longest process call over 8 s of audio at `rate`, in thread CPU time,
// beside the mean and the time a block lasts.
void BM_LongestCall(benchmark::State& state)
{
    const double rate = static_cast<double>(state.range(0));
    const int taps = static_cast<int>(state.range(1));
    const int block = static_cast<int>(state.range(2));
    Rig rig(ConvolverLayout::forTaps(taps), taps);
    const long calls = static_cast<long>(8.0 * rate / block);
    double longest = 0.0, total = 0.0;
    for (auto _ : state)
    {
        for (long c = 0; c < calls; ++c)
        {
            const double start = threadSeconds();
            rig.run(block);
            const double t = threadSeconds() - start;
            longest = std::max(longest, t);
            total += t;
        }
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(calls);
    state.counters["longest_call_us"] = longest * 1e6;
    state.counters["mean_call_us"] = total / n * 1e6;
    state.counters["block_lasts_us"] = block / rate * 1e6;
    state.counters["ns_per_sample"] = total / (n * block) * 1e9;
}

// Candidate shapes: head, then {partition, count} stages, the last one open.
struct Shape
{
    int head;
    std::vector<ConvolverLayout::Stage> stages;
};

void layoutRow(benchmark::State& state, const Shape& shape)
{
    const int taps = static_cast<int>(state.range(0));
    Rig rig(ConvolverLayout(taps, shape.head, shape.stages), taps);
    stream(state, rig, 512);
}

const Shape shapeHead32{32, {{32, 7}, {256, 7}, {2048, 7}, {8192, 0}}};
const Shape shapeTop4096{32, {{32, 7}, {256, 7}, {2048, 7}, {4096, 0}}};
const Shape shapeHead16{16, {{16, 7}, {128, 7}, {1024, 7}, {8192, 0}}};
const Shape shapeHead64{64, {{64, 7}, {512, 7}, {4096, 0}}};
const Shape shapeHead128{128, {{128, 7}, {1024, 7}, {8192, 0}}}; // ConvolverLayout::forTaps
const Shape shapeGrowth4{32, {{32, 3}, {128, 3}, {512, 3}, {2048, 3}, {8192, 0}}};
const Shape shapeGrowth16{32, {{32, 15}, {512, 15}, {8192, 0}}};
const Shape shapeHead64Growth16{64, {{64, 15}, {1024, 15}, {16384, 0}}};
const Shape shapeHead128Top4096{128, {{128, 7}, {1024, 7}, {4096, 0}}};
const Shape shapeHead128Top16384{128, {{128, 7}, {1024, 7}, {8192, 1}, {16384, 0}}};
const Shape shapeHead256{256, {{256, 7}, {2048, 7}, {8192, 0}}};
const Shape shapeHead256Top16384{256, {{256, 7}, {2048, 7}, {16384, 0}}};
const Shape shapeHead128Growth4{128, {{128, 3}, {512, 3}, {2048, 3}, {8192, 0}}};

void BM_LayoutHead32(benchmark::State& s)
{
    layoutRow(s, shapeHead32);
}
void BM_LayoutTop4096(benchmark::State& s)
{
    layoutRow(s, shapeTop4096);
}
void BM_LayoutHead16(benchmark::State& s)
{
    layoutRow(s, shapeHead16);
}
void BM_LayoutHead64(benchmark::State& s)
{
    layoutRow(s, shapeHead64);
}
void BM_LayoutHead128(benchmark::State& s)
{
    layoutRow(s, shapeHead128);
}
void BM_LayoutGrowth4(benchmark::State& s)
{
    layoutRow(s, shapeGrowth4);
}
void BM_LayoutGrowth16(benchmark::State& s)
{
    layoutRow(s, shapeGrowth16);
}
void BM_LayoutHead64Growth16(benchmark::State& s)
{
    layoutRow(s, shapeHead64Growth16);
}

void BM_LayoutHead128Top4096(benchmark::State& s)
{
    layoutRow(s, shapeHead128Top4096);
}
void BM_LayoutHead128Top16384(benchmark::State& s)
{
    layoutRow(s, shapeHead128Top16384);
}
void BM_LayoutHead256(benchmark::State& s)
{
    layoutRow(s, shapeHead256);
}
void BM_LayoutHead256Top16384(benchmark::State& s)
{
    layoutRow(s, shapeHead256Top16384);
}
void BM_LayoutHead128Growth4(benchmark::State& s)
{
    layoutRow(s, shapeHead128Growth4);
}

void lengthsAndBlocks(benchmark::internal::Benchmark* b)
{
    for (int taps : {2048, 4800, 24000, 48000})
        for (int block : {64, 512})
            b->Args({taps, block});
}
} // namespace

BENCHMARK(BM_Convolve)->Apply(lengthsAndBlocks);
BENCHMARK(BM_ConvolveSecondLayout)->Args({2048, 512})->Args({4800, 512})->Args({24000, 512});
BENCHMARK(BM_Crossfade)->Apply(lengthsAndBlocks);
BENCHMARK(BM_MeasuredPlans)->Args({4800, 512})->Args({48000, 512});
BENCHMARK(BM_Install)->Arg(4800)->Arg(48000)->Arg(768000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LongestCall)
    ->Args({48000, 48000, 64})
    ->Args({48000, 48000, 512})
    ->Args({768000, 768000, 512})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutHead32)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutTop4096)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutHead16)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutHead64)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutHead128)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutGrowth4)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutGrowth16)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutHead64Growth16)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutHead128Top4096)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutHead128Top16384)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutHead256)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutHead256Top16384)->Arg(4800)->Arg(48000);
BENCHMARK(BM_LayoutHead128Growth4)->Arg(4800)->Arg(48000);
