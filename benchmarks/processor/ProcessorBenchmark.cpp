// The processor as a host drives it: processBlock cost of the default amp
// (TS, CH1, 6L6) and of the heaviest circuits at each oversampling factor,
// mono and stereo, the cost of taking up a new factor, and the memory one
// instance holds at each live factor.

#include "core/VantoriaAudioProcessor.h"

#include "cabinet/ImpulseResponse.h"

#include "../RiffTake.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <malloc.h>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
// Heap bytes in use, from the allocator itself, so aligned buffers and the FFT
// library's own allocations count too.
long long heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}
} // namespace

namespace
{
constexpr double hostRate = 48000.0;
constexpr int blockSize = 512;

// What follows the amp in a benchmark: nothing (the amp's own cost), the
// first built-in cabinet, or a 500 ms user response; the gate is on with the
// cabinets.
enum class After
{
    ampOnly,
    builtInCabinet,
    userResponse
};

// A 500 ms response at the host rate: a decaying noise tail, as a room adds.
std::shared_ptr<const ImpulseResponse> longResponse()
{
    auto r = std::make_shared<ImpulseResponse>();
    r->sampleRate = hostRate;
    r->channels.assign(1, std::vector<float>(static_cast<size_t>(hostRate / 2)));
    uint32_t seed = 1;
    for (size_t i = 0; i < r->channels[0].size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        const double noise = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
        r->channels[0][i] = static_cast<float>(noise * std::exp(-static_cast<double>(i) / (0.1 * hostRate)));
    }
    return r;
}

// The amp as a host prepares it: factor, mono or stereo "Auto", and either the
// default amp (TS, CH1, 6L6) or the heaviest circuits (SD, CH4, EL34).
std::unique_ptr<VantoriaAudioProcessor> makeProcessor(int factor, bool stereo = false, bool heaviest = false,
                                                      int prepared = blockSize, After after = After::ampOnly)
{
    auto p = std::make_unique<VantoriaAudioProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    const auto set = stereo ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    p->setBusesLayout(layout);
    const auto setPlain = [&](const char* id, float v)
    {
        auto* param = p->getValueTreeState().getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(v));
    };
    setPlain("Oversampling", static_cast<float>(factor));
    setPlain("Cab On", after == After::ampOnly ? 0.0f : 1.0f);
    setPlain("Gate On", after == After::ampOnly ? 0.0f : 1.0f);
    if (after == After::userResponse)
    {
        p->setUserResponse(longResponse(), "room.wav");
        setPlain("Cab", 4.0f);
    }
    if (stereo)
        setPlain("Processing Mode", 2.0f);
    if (heaviest)
    {
        for (const char* on : {"SD", "CH4", "EL34"})
            setPlain(on, 1.0f);
        for (const char* off : {"TS", "CH1", "6L6"})
            setPlain(off, 0.0f);
    }
    p->setRateAndBufferSizeDetails(hostRate, prepared);
    p->prepareToPlay(hostRate, prepared);
    return p;
}

// A plucked-string-like test signal: decaying harmonics at guitar DI level.
// A second channel gets its own note (a fifth up, plucked 0.37 s later), so
// the two circuits of a stereo pair never solve the same sample in lockstep.
double pluck(int64_t n, double hz)
{
    const double t = static_cast<double>(n % 48000) / hostRate;
    const double env = 0.3 * std::exp(-3.0 * t);
    double s = 0.0;
    for (int h = 1; h <= 5; ++h)
        s += std::sin(2.0 * M_PI * hz * h * t) / h;
    return env * s;
}

// The second channel's note: a fifth up, plucked 0.37 s later.
double secondNote(int64_t n)
{
    return pluck(n + 17760, 164.8);
}

// Both notes repeat every second (the pluck restarts at n % 48000), so one
// second of each, computed once, is the whole input. Copying from it keeps
// the sine synthesis out of the timed blocks without pausing the timer, whose
// clock reads (a system call each) would otherwise count in every block.
struct GuitarTake
{
    static constexpr int length = 48000;
    std::vector<float> first, second;

    GuitarTake() : first(length), second(length)
    {
        for (int i = 0; i < length; ++i)
        {
            first[static_cast<size_t>(i)] = static_cast<float>(pluck(i, 110.0));
            second[static_cast<size_t>(i)] = static_cast<float>(secondNote(i));
        }
    }
};

const GuitarTake& guitarTake()
{
    static const GuitarTake take;
    return take;
}

// sameInBoth: a mono source on both inputs instead (the two circuits of a
// pair then solve every sample alike). secondOnly: a mono buffer gets the
// second channel's note.
void fillGuitar(juce::AudioBuffer<float>& b, int64_t& n, bool sameInBoth = false, bool secondOnly = false)
{
    const GuitarTake& take = guitarTake();
    const std::vector<float>& left = secondOnly ? take.second : take.first;
    const std::vector<float>& right = sameInBoth ? take.first : take.second;
    float* out0 = b.getWritePointer(0);
    float* out1 = b.getNumChannels() > 1 ? b.getWritePointer(1) : nullptr;
    for (int i = 0; i < b.getNumSamples(); ++i, ++n)
    {
        const auto at = static_cast<size_t>(n % GuitarTake::length);
        out0[i] = left[at];
        if (out1 != nullptr)
            out1[i] = right[at];
    }
}

// processBlock cost in CPU time: realtime factor = audio seconds / CPU
// seconds of the whole block (all its channels), and the time per host sample.
// stereo: 0 mono, 1 "Auto" with a note of its own in each channel, 2 "Auto"
// with one mono source on both inputs, 3 mono with the second channel's note
// (with 0, the mono cost of each channel's material in the rows of 1).
void processBlockCost(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    const int factor = static_cast<int>(state.range(0));
    const bool stereo = state.range(1) == 1 || state.range(1) == 2;
    const bool sameInBoth = state.range(1) == 2;
    const bool secondOnly = state.range(1) == 3;
    auto p = makeProcessor(factor, stereo, state.range(2) != 0);
    juce::AudioBuffer<float> buffer(stereo ? 2 : 1, blockSize);
    juce::MidiBuffer midi;
    int64_t n = 0;
    for (int k = 0; k < 50; ++k) // past every start-up fade
    {
        fillGuitar(buffer, n, sameInBoth, secondOnly);
        p->processBlock(buffer, midi);
    }
    for (auto _ : state)
    {
        fillGuitar(buffer, n, sameInBoth, secondOnly);
        p->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * blockSize / hostRate;
    state.counters["realtime_x"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["time_per_host_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * blockSize,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(processBlockCost)
    ->ArgNames({"factor", "stereo", "heaviest"})
    ->Args({1, 0, 0})
    ->Args({2, 0, 0})
    ->Args({4, 0, 0})
    ->Args({8, 0, 0})
    ->Args({16, 0, 0})
    ->Args({1, 1, 0})
    ->Args({2, 1, 0})
    ->Args({4, 1, 0})
    ->Args({8, 1, 0})
    ->Args({16, 1, 0})
    ->Args({1, 2, 0})
    ->Args({2, 2, 0})
    ->Args({4, 2, 0})
    ->Args({8, 2, 0})
    ->Args({16, 2, 0})
    ->Args({1, 3, 0})
    ->Args({2, 3, 0})
    ->Args({4, 3, 0})
    ->Args({8, 3, 0})
    ->Args({16, 3, 0})
    ->Args({1, 0, 1})
    ->Args({8, 0, 1})
    ->Args({1, 3, 1})
    ->Args({8, 3, 1})
    ->Args({1, 1, 1})
    ->Args({8, 1, 1})
    ->Args({1, 2, 1})
    ->Args({8, 2, 1})
    ->Unit(benchmark::kMicrosecond);

// CPU time of the calling thread (what the block costs, whatever else the
// machine is doing).
double threadCpuMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

// Stereo "Auto" against mono, measured so that the machine's speed drift
// cancels: three processors take turns in stretches of 8 blocks, each timed
// in thread CPU time: mono with the first note, mono with the second note,
// and stereo with a note per channel (or with the first note on both inputs).
// Reports stereo / mono of the first note, stereo / the mean mono cost of
// both notes, and the mono time per host sample of the first note.
void stereoToMono(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    const int factor = static_cast<int>(state.range(0));
    const bool heaviest = state.range(1) != 0;
    const bool sameInBoth = state.range(2) != 0;
    auto first = makeProcessor(factor, false, heaviest);
    auto second = makeProcessor(factor, false, heaviest);
    auto stereo = makeProcessor(factor, true, heaviest);
    juce::AudioBuffer<float> firstBuffer(1, blockSize), secondBuffer(1, blockSize),
        stereoBuffer(2, blockSize);
    juce::MidiBuffer midi;
    int64_t firstAt = 0, secondAt = 0, stereoAt = 0;
    const auto stretch = [&](VantoriaAudioProcessor& p, juce::AudioBuffer<float>& buffer, int64_t& n,
                             bool secondOnly, int blocks)
    {
        const double t0 = threadCpuMicroseconds();
        for (int k = 0; k < blocks; ++k)
        {
            fillGuitar(buffer, n, sameInBoth, secondOnly);
            p.processBlock(buffer, midi);
        }
        return threadCpuMicroseconds() - t0;
    };
    // Past every start-up fade.
    stretch(*first, firstBuffer, firstAt, false, 50);
    stretch(*second, secondBuffer, secondAt, true, 50);
    stretch(*stereo, stereoBuffer, stereoAt, false, 50);
    constexpr int blocks = 8;
    double firstUs = 0.0, secondUs = 0.0, stereoUs = 0.0;
    for (auto _ : state)
    {
        firstUs += stretch(*first, firstBuffer, firstAt, false, blocks);
        secondUs += stretch(*second, secondBuffer, secondAt, true, blocks);
        stereoUs += stretch(*stereo, stereoBuffer, stereoAt, false, blocks);
    }
    state.counters["stereo_over_mono"] = stereoUs / firstUs;
    state.counters["stereo_over_both_notes"] = stereoUs / (0.5 * (firstUs + secondUs));
    state.counters["mono_ns_per_host_sample"] =
        1e3 * firstUs / (static_cast<double>(state.iterations()) * blocks * blockSize);
}
// The cabinet and the gate against the amp alone, with the processors taking
// turns so that the machine's drift cancels (as stereoToMono): the amp alone,
// the amp with the first built-in cabinet, and with a 500 ms user response,
// each with the gate on. Reports each one's cost over the amp's.
void cabinetCost(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    const int factor = static_cast<int>(state.range(0));
    const bool stereo = state.range(1) != 0;
    auto amp = makeProcessor(factor, stereo, false, blockSize, After::ampOnly);
    auto builtIn = makeProcessor(factor, stereo, false, blockSize, After::builtInCabinet);
    auto user = makeProcessor(factor, stereo, false, blockSize, After::userResponse);
    juce::AudioBuffer<float> buffer(stereo ? 2 : 1, blockSize);
    juce::MidiBuffer midi;
    int64_t ampAt = 0, builtInAt = 0, userAt = 0;
    const auto stretch = [&](VantoriaAudioProcessor& p, int64_t& n, int blocks)
    {
        const double t0 = threadCpuMicroseconds();
        for (int k = 0; k < blocks; ++k)
        {
            fillGuitar(buffer, n);
            p.processBlock(buffer, midi);
        }
        return threadCpuMicroseconds() - t0;
    };
    stretch(*amp, ampAt, 50);
    stretch(*builtIn, builtInAt, 50);
    stretch(*user, userAt, 50);
    constexpr int blocks = 8;
    double ampUs = 0.0, builtInUs = 0.0, userUs = 0.0;
    for (auto _ : state)
    {
        ampUs += stretch(*amp, ampAt, blocks);
        builtInUs += stretch(*builtIn, builtInAt, blocks);
        userUs += stretch(*user, userAt, blocks);
    }
    state.counters["builtin_cab_over_amp"] = builtInUs / ampUs - 1.0;
    state.counters["user_500ms_over_amp"] = userUs / ampUs - 1.0;
    state.counters["amp_ns_per_host_sample"] =
        1e3 * ampUs / (static_cast<double>(state.iterations()) * blocks * blockSize);
}
BENCHMARK(cabinetCost)->ArgNames({"factor", "stereo"})->Args({1, 0})->Args({1, 1})->Args({8, 0});

BENCHMARK(stereoToMono)
    ->ArgNames({"factor", "heaviest", "sameInBoth"})
    ->Args({1, 0, 0})
    ->Args({2, 0, 0})
    ->Args({4, 0, 0})
    ->Args({8, 0, 0})
    ->Args({16, 0, 0})
    ->Args({1, 0, 1})
    ->Args({2, 0, 1})
    ->Args({4, 0, 1})
    ->Args({8, 0, 1})
    ->Args({16, 0, 1})
    ->Args({1, 1, 0})
    ->Args({8, 1, 0})
    ->Args({1, 1, 1})
    ->Args({8, 1, 1})
    ->Unit(benchmark::kMillisecond);

// The cost of a change of factor as the audio thread sees it, mono or stereo
// "Auto": blocks of 64 samples at 48 kHz, paced like a live host while the
// worker designs the new configuration, until the new path has taken over.
// Reports the costliest block in thread CPU time (the budget of one block is
// 1333 us) and the mean over the blocks in which both paths ran.
void switchingBlock(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    const int from = static_cast<int>(state.range(0));
    const int to = static_cast<int>(state.range(1));
    const bool stereo = state.range(2) != 0;
    constexpr int block = 64;
    double worst = 0.0, transitionSum = 0.0;
    int transitionBlocks = 0;
    for (auto _ : state)
    {
        auto p = makeProcessor(from, stereo, false, block);
        auto* os = p->getValueTreeState().getParameter("Oversampling");
        juce::AudioBuffer<float> buffer(stereo ? 2 : 1, block);
        juce::MidiBuffer midi;
        int64_t n = 0;
        for (int k = 0; k < 50; ++k) // settle
        {
            fillGuitar(buffer, n);
            p->processBlock(buffer, midi);
        }
        os->setValueNotifyingHost(os->convertTo0to1(static_cast<float>(to)));
        double worstHere = 0.0;
        for (int k = 0; k < 4000 && (p->oversamplingFactorInUse() != to || p->isChangingOversampling()); ++k)
        {
            fillGuitar(buffer, n);
            const bool both = p->isChangingOversampling();
            const double t0 = threadCpuMicroseconds();
            p->processBlock(buffer, midi);
            const double us = threadCpuMicroseconds() - t0;
            worstHere = std::max(worstHere, us);
            if (both || p->isChangingOversampling())
            {
                transitionSum += us;
                ++transitionBlocks;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(1333));
        }
        worst = std::max(worst, worstHere);
        state.SetIterationTime(worstHere * 1e-6);
    }
    state.counters["worst_block_us"] = worst;
    state.counters["transition_block_mean_us"] =
        transitionBlocks > 0 ? transitionSum / transitionBlocks : 0.0;
    state.counters["worst_share_of_budget"] = worst / (1e6 * block / hostRate);
}
BENCHMARK(switchingBlock)
    ->ArgNames({"from", "to", "stereo"})
    ->Args({1, 8, 0})
    ->Args({1, 16, 0})
    ->Args({8, 16, 0})
    ->Args({16, 1, 0})
    ->Args({1, 8, 1})
    ->Args({1, 16, 1})
    ->Args({8, 16, 1})
    ->Args({16, 1, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Played material: the 60 s DI riff (RiffTake.h) in mono, through
// processors that take turns in stretches of 8 blocks, each timed in thread
// CPU time, so the machine's drift touches them all alike. Every processor
// plays the whole riff once (after a warm-up of 50 blocks, from where it ends,
// round to the start). range(0) 0: the default amp with the first built-in
// cabinet and the gate at each live factor 1, 2, 4, 8 and 16; 1: each factory
// preset as it loads (cabinet and gate as it has them) at its own live
// factor. Reports each processor's realtime factor (audio seconds per CPU
// second) and, for the presets, the factor it played at.
void riffTurns(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    const bool presets = state.range(0) != 0;
    struct Player
    {
        std::string name;
        std::unique_ptr<VantoriaAudioProcessor> processor;
        int64_t at = 0;
        double cpuUs = 0.0;
    };
    std::vector<Player> players;
    if (!presets)
    {
        for (const int factor : {1, 2, 4, 8, 16})
            players.push_back({"x" + std::to_string(factor),
                               makeProcessor(factor, false, false, blockSize, After::builtInCabinet)});
    }
    else
    {
        const int count = VantoriaAudioProcessor().presetLibrary().getNumFactoryPresets();
        for (int i = 0; i < count; ++i)
        {
            auto p = std::make_unique<VantoriaAudioProcessor>();
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add(juce::AudioChannelSet::mono());
            layout.outputBuses.add(juce::AudioChannelSet::mono());
            p->setBusesLayout(layout);
            const juce::String error = p->presetLibrary().loadFactoryPreset(i);
            if (error.isNotEmpty())
            {
                state.SkipWithError(error.toRawUTF8());
                return;
            }
            p->setRateAndBufferSizeDetails(hostRate, blockSize);
            p->prepareToPlay(hostRate, blockSize);
            std::string name = p->presetLibrary().getFactoryPresetNames()[i].toStdString();
            for (char& c : name)
                if (c == ' ')
                    c = '_';
            players.push_back(
                {std::string(i < 9 ? "0" : "") + std::to_string(i + 1) + "_" + name, std::move(p)});
        }
    }

    const std::vector<float>& take = riff::riffTake();
    const auto riffLength = static_cast<int64_t>(take.size());
    juce::AudioBuffer<float> buffer(1, blockSize);
    juce::MidiBuffer midi;
    const auto play = [&](Player& player, int blocks)
    {
        const double t0 = threadCpuMicroseconds();
        for (int k = 0; k < blocks; ++k)
        {
            float* out = buffer.getWritePointer(0);
            for (int i = 0; i < blockSize; ++i, ++player.at)
                out[i] = take[static_cast<size_t>(player.at % riffLength)];
            player.processor->processBlock(buffer, midi);
        }
        return threadCpuMicroseconds() - t0;
    };
    // Past every start-up fade, with the cabinet's response designed.
    for (Player& player : players)
    {
        for (int k = 0; k < 500 && (player.processor->cabinetSection().isOn() &&
                                    player.processor->cabinetSection().playingDesign() == nullptr);
             ++k)
        {
            play(player, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        player.at = 0;
        play(player, 50);
    }
    constexpr int blocks = 8;
    for (auto _ : state)
        for (Player& player : players)
            player.cpuUs += play(player, blocks);
    const double audioSeconds = static_cast<double>(state.iterations()) * blocks * blockSize / hostRate;
    for (const Player& player : players)
    {
        state.counters[player.name] = audioSeconds / (1e-6 * player.cpuUs);
        if (presets)
            state.counters[player.name + "_factor"] = player.processor->oversamplingFactorInUse();
    }
}
// Rounds of 8 blocks that play the riff once through.
BENCHMARK(riffTurns)
    ->ArgName("presets")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(60 * 48000 / (8 * blockSize))
    ->Unit(benchmark::kMillisecond);

// Heap held by one prepared stereo instance at a live factor (the processor
// object itself lives on the heap too, so sizeof is included).
void instanceMemory(benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI runtime;
    const int factor = static_cast<int>(state.range(0));
    double megabytes = 0.0;
    for (auto _ : state)
    {
        const long long before = heapInUse();
        auto p = std::make_unique<VantoriaAudioProcessor>();
        auto* os = p->getValueTreeState().getParameter("Oversampling");
        os->setValueNotifyingHost(os->convertTo0to1(static_cast<float>(factor)));
        p->setRateAndBufferSizeDetails(hostRate, 2048);
        p->prepareToPlay(hostRate, 2048);
        megabytes = static_cast<double>(heapInUse() - before) / (1024.0 * 1024.0);
    }
    state.counters["instance_MB"] = megabytes;
    state.counters["sizeof_processor_KB"] = static_cast<double>(sizeof(VantoriaAudioProcessor)) / 1024.0;
}
BENCHMARK(instanceMemory)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
