// The whole circuit chain of a processed channel as the channel chain runs it:
// drive x driveLevel 0.5, preamp x preampLevel 0.09375 (Level at mid), power
// amp with its speaker load (Master 30 %, other knobs at mid), at stage rates
// of 48 kHz times the oversampling factor. Drive Gain at 0 and Tone at mid,
// preamp knobs at mid. Input and output gain are 1; everything runs in
// double precision; the resamplers are not included (see
// OversamplingBenchmark).
//
// Modes: 0 sample by sample through the three per-sample functions; 1 stage
// by stage over runs of 32 host samples (the control tick) through the block
// functions; 2 the same for two channels at once through the pair functions
// (left and right play slightly different signals). A division d above 1
// (mode 1, the riff) runs the power amp at the stage rate / d behind the
// decimator the processor puts there (FirDecimator, its cost counted as
// decimator_ns), as the processor does at 8x and up below a high Master.
//
// Counters: ns per host frame (one host sample of every channel run), the
// realtime factor of that frame (audio seconds at 48 kHz per CPU second), the
// share of each stage in ns per host frame (modes 1 and 2: the stages'
// shares of the wall time, timed around each stage's run) and the mean Newton
// iterations per stage sample of each stage and the share of drive samples
// that went past the clipper's budget of 10 iterations (mode 0).

#include "models/DriveStage.h"
#include "models/PowerAmpStage.h"
#include "models/PreampChannels.h"
#include "models/PreampStage.h"
#include "models/Taper.h"
#include "oversampling/FirDecimator.h"
#include "oversampling/OversamplingController.h"

#include "RiffTake.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr int hostBlock = 480; // 10 ms of host audio per benchmark iteration
constexpr int tickLength = 32; // host samples between control ticks
constexpr double driveLevel = 0.5;
constexpr double preampLevel = 0.09375;
constexpr int maxIterations = 20;
constexpr double tolerance = 0.01;

// One second of a plucked low E at the stage rate, re-plucked every half
// second, about 0.2 V peak; `detune` shifts the pitch (a second channel).
std::vector<double> pluckedInput(double stageRate, double detune)
{
    std::vector<double> x(static_cast<std::size_t>(stageRate));
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        const double t = std::fmod(n / stageRate, 0.5);
        double sum = 0.0;
        for (int k = 1; k <= 6; ++k)
            sum += std::exp(-t * (2.0 + 3.0 * k)) / k * std::sin(2.0 * pi * 82.41 * detune * k * t);
        x[n] = 0.1 * sum;
    }
    return x;
}

// The 60 s DI riff (RiffTake.h) at the stage rate, through the oversampler's
// upsampler as the processor plays it; `delay` host samples later for a
// second channel. Made once per factor and kept.
const std::vector<double>& riffInput(int factor, int delay)
{
    static std::vector<double> made[2][5];
    int slot = 0;
    while ((1 << slot) < factor)
        ++slot;
    std::vector<double>& x = made[delay != 0 ? 1 : 0][slot];
    if (!x.empty())
        return x;
    const std::vector<float>& take = riff::riffTake();
    std::vector<float> host(take.size());
    for (std::size_t n = 0; n < take.size(); ++n)
        host[n] = take[(n + static_cast<std::size_t>(delay)) % take.size()];
    x.resize(host.size() * static_cast<std::size_t>(factor));
    if (factor == 1)
    {
        std::copy(host.begin(), host.end(), x.begin());
        return x;
    }
    constexpr int block = 512;
    PolyphaseResampler up, down;
    double stageRate = hostRate;
    int latency = 0;
    configureOversampling(FilterSpec{}, up, down, factor, hostRate, block, true, stageRate, latency);
    for (std::size_t start = 0; start < host.size(); start += block)
    {
        const int count = static_cast<int>(std::min<std::size_t>(block, host.size() - start));
        const float* in[1] = {host.data() + start};
        const double* const* out = upsampleBlock(up, in, count, 1);
        std::copy(out[0], out[0] + count * factor, x.begin() + static_cast<std::ptrdiff_t>(start * factor));
    }
    return x;
}

// The three stages of one channel.
struct Chain
{
    explicit Chain(const TriodeModel& model) : preamp(model) {}

    DriveStage drive;
    PreampStage preamp;
    PowerAmpStage powerAmp;
};

void configure(Chain& c, DriveType driveType, int channel, int32_t tube, double stageRate, bool highGain,
               int division)
{
    c.drive.update(driveType, highGain ? 0.999 : 0.001, 0.5, stageRate, true);

    PreampKnobs knobs;
    knobs.gain = highGain ? 100 : 50;
    const PreampChannel& ch = preampChannels()[static_cast<std::size_t>(channel)];
    setupPreamp(ch, preampKnobPositions(knobs, ch), stageRate, c.preamp, true);

    PowerAmpDesign design;
    design.tubeTypeCode = tube;
    c.powerAmp.loadDesign(design);
    c.powerAmp.update(0.3, 0.5, 0.5, stageRate / division, true);
    c.powerAmp.levelGain = applyTaper(taperLevel, 0.5f);
}

enum Mode
{
    perSample = 0,
    blocks = 1,
    pairs = 2
};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void scale(double* x, int count, double factor)
{
    for (int i = 0; i < count; ++i)
        x[i] *= factor;
}

// range(0): drive type (0 TS, 1 SD); range(1): preamp channel 0..3; range(2):
// tube type code (4 = 6L6, 1 = EL34); range(3): oversampling factor; range(4): mode;
// range(5): input, 0 the plucked low E, 1 the riff; range(6): gain, 0 drive
// Gain 0 and preamp Gain 50, 1 both at 100; range(7): the power amp's division.
void processChain(benchmark::State& state)
{
    static const TriodeModel model;
    const DriveType driveType = static_cast<DriveType>(state.range(0));
    const int channel = static_cast<int>(state.range(1));
    const int32_t tube = static_cast<int32_t>(state.range(2));
    const int factor = static_cast<int>(state.range(3));
    const Mode mode = static_cast<Mode>(state.range(4));
    const bool riffPlayed = state.range(5) != 0;
    const bool highGain = state.range(6) != 0;
    const int division = state.range(7) > 1 && mode == blocks ? static_cast<int>(state.range(7)) : 1;
    const double stageRate = hostRate * factor;

    Chain left(model), right(model);
    // The lanes forms a stereo pair keeps between runs, as in the processor.
    static DrivePairForm driveForm;
    static PreampPairForm preampForm;
    static PowerAmpPairForm powerAmpForm;
    configure(left, driveType, channel, tube, stageRate, highGain, division);
    configure(right, driveType, channel, tube, stageRate, highGain, division);

    const std::vector<double> inputLeft = riffPlayed ? riffInput(factor, 0) : pluckedInput(stageRate, 1.0);
    const std::vector<double> inputRight =
        riffPlayed ? riffInput(factor, 24000) : pluckedInput(stageRate, 1.003);
    const int stageBlock = hostBlock * factor;
    const int run = tickLength * factor;
    std::vector<double> a(static_cast<std::size_t>(stageBlock)), b(a.size()), low(a.size());
    FirDecimator decimator;
    if (division > 1)
        decimator.prepare(designFirDecimator(static_cast<std::uint64_t>(stageRate),
                                             static_cast<std::uint64_t>(division),
                                             static_cast<std::uint64_t>(hostRate), FilterSpec{}),
                          1, run);
    std::size_t position = 0;
    double sink = 0.0;
    int64_t driveIterations = 0, preampIterations = 0, powerAmpIterations = 0;
    int64_t drivePastBudget = 0; // drive samples that needed more than the clipper's 10 iterations
    double stageSeconds[4] = {};
    for (auto _ : state)
    {
        for (int n = 0; n < stageBlock; ++n)
        {
            a[static_cast<std::size_t>(n)] = inputLeft[position];
            b[static_cast<std::size_t>(n)] = inputRight[position];
            position = position + 1 == inputLeft.size() ? 0 : position + 1;
        }
        if (mode == perSample)
        {
            for (double& x : a)
            {
                const double driven = left.drive.processSample(x) * driveLevel;
                const double shaped =
                    left.preamp.solver(driven, left.preamp, maxIterations, tolerance) * preampLevel;
                x = left.powerAmp.processSample(shaped, maxIterations, static_cast<float>(tolerance));
                driveIterations += left.drive.clipperStage().iterations;
                drivePastBudget += left.drive.clipperStage().fallbackSteps > 0;
                preampIterations += left.preamp.lastIterations;
                powerAmpIterations += left.powerAmp.lastIterationCount();
            }
        }
        else
        {
            for (int start = 0; start < stageBlock; start += run)
            {
                double* xa = a.data() + start;
                double* xb = b.data() + start;
                const Clock::time_point t0 = Clock::now();
                if (mode == blocks)
                    left.drive.processBlock(xa, run);
                else
                    DriveStage::processBlockPair(left.drive, right.drive, xa, xb, run, &driveForm);
                scale(xa, run, driveLevel);
                scale(xb, run, driveLevel);
                const Clock::time_point t1 = Clock::now();
                if (mode == blocks)
                    left.preamp.blockSolver(xa, run, left.preamp, maxIterations, tolerance);
                else
                    solvePreampBlockPair(left.preamp, right.preamp, xa, xb, run, maxIterations, tolerance,
                                         &preampForm);
                scale(xa, run, preampLevel);
                scale(xb, run, preampLevel);
                Clock::time_point t2 = Clock::now();
                if (division > 1)
                {
                    decimator.process(0, xa, run, low.data());
                    const Clock::time_point decimated = Clock::now();
                    stageSeconds[3] += seconds(t2, decimated);
                    t2 = decimated;
                    left.powerAmp.processBlock(low.data(), run / division, maxIterations,
                                               static_cast<float>(tolerance));
                }
                else if (mode == blocks)
                    left.powerAmp.processBlock(xa, run, maxIterations, static_cast<float>(tolerance));
                else
                    PowerAmpStage::processBlockPair(left.powerAmp, right.powerAmp, xa, xb, run, maxIterations,
                                                    static_cast<float>(tolerance), &powerAmpForm);
                const Clock::time_point t3 = Clock::now();
                stageSeconds[0] += seconds(t0, t1);
                stageSeconds[1] += seconds(t1, t2);
                stageSeconds[2] += seconds(t2, t3);
            }
        }
        sink += a.back() + b.back();
        benchmark::DoNotOptimize(sink);
    }

    const double hostFrames = static_cast<double>(state.iterations()) * hostBlock;
    const double stageSamples = hostFrames * factor;
    state.SetItemsProcessed(static_cast<int64_t>(hostFrames));
    state.counters["ns_per_host_frame"] =
        benchmark::Counter(hostFrames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(hostFrames / hostRate, benchmark::Counter::kIsRate);
    if (mode == perSample)
    {
        state.counters["drive_newton"] = static_cast<double>(driveIterations) / stageSamples;
        state.counters["preamp_newton"] = static_cast<double>(preampIterations) / stageSamples;
        state.counters["poweramp_newton"] = static_cast<double>(powerAmpIterations) / stageSamples;
        state.counters["drive_past_budget"] = static_cast<double>(drivePastBudget) / stageSamples;
    }
    else
    {
        // The stages' shares of the wall time, applied to the CPU time per
        // frame: preemption on a busy machine counts against no stage.
        const double wall = stageSeconds[0] + stageSeconds[1] + stageSeconds[2] + stageSeconds[3];
        const char* names[4] = {"drive_ns", "preamp_ns", "poweramp_ns", "decimator_ns"};
        for (int s = 0; s < (division > 1 ? 4 : 3); ++s)
            state.counters[names[s]] =
                benchmark::Counter(hostFrames * 1e-9 * wall / stageSeconds[s],
                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
}
} // namespace

// The default chain ("TS", "CH1", 6L6) on every channel and the heaviest
// ("SD", "CH4", EL34), at factors 1 and 8, in the three modes, on the plucked
// note; on the riff, played once through (6000 blocks of 10 ms), the default
// chain and the heaviest at both gains, sample by sample (Newton counts) and
// stage by stage (the stages' shares).
BENCHMARK(processChain)
    ->ArgNames({"drive", "channel", "tube", "factor", "mode", "riff", "highGain", "division"})
    ->ArgsProduct({{0}, {0, 1, 2, 3}, {4}, {1, 8}, {perSample, blocks, pairs}, {0}, {0}, {1}})
    ->ArgsProduct({{1}, {3}, {1}, {1, 8}, {perSample, blocks, pairs}, {0}, {0}, {1}})
    ->Unit(benchmark::kMillisecond);
// The riff; at 8x and 16x stage by stage also with the power amp at half and
// a quarter of the stage rate.
BENCHMARK(processChain)
    ->ArgNames({"drive", "channel", "tube", "factor", "mode", "riff", "highGain", "division"})
    ->ArgsProduct({{0}, {0}, {4}, {1, 8}, {perSample, blocks}, {1}, {0, 1}, {1}})
    ->ArgsProduct({{1}, {3}, {1}, {1, 8}, {perSample, blocks}, {1}, {0, 1}, {1}})
    ->ArgsProduct({{0}, {0}, {4}, {8, 16}, {blocks}, {1}, {0, 1}, {1, 2, 4}})
    ->ArgsProduct({{1}, {3}, {1}, {8, 16}, {blocks}, {1}, {0, 1}, {1, 2, 4}})
    ->Iterations(6000)
    ->Unit(benchmark::kMillisecond);
