// The drive's clipper solved without iteration (DiodePairMap) against the
// iterated solve, over a table of settings (both pedals, Gain 0, 50 and 100,
// Tone at both ends), signals (a played DI riff, a hot pluck, hot noise) and
// stage rates (1x to 16x at 44.1, 48 and 96 kHz, the signals upsampled as the
// processor does):
// - a sample solved without iteration is the solution of the table lines it
//   lies on: one dense Newton step from it moves no node by more than
//   1e-7 V. (The stored lines meet at the grid points only to single
//   precision; where the network's conductance across the pair is small, at
//   MHz stage rates, such a gap in the current spans up to 5e-8 V of the
//   pair's voltage, and Newton steps across it from either side.)
// - a sample the rails leave to Newton is within its 1e-4 V tolerance of a
//   tight solve (the bracketed search to 1e-10 V), and every sample is solved;
// - the pedal's output stays within 2e-6 V of the same pedal iterating every
//   sample (Newton to its 1e-4 V step test; measured up to 7.5e-7 V);
// - on the riff every sample is solved without iteration.

#include "ClipperTwin.h"
#include "benchmarks/RiffTake.h"
#include "models/DriveStage.h"
#include "models/StageInput.h"
#include "oversampling/OversamplingController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int hostLength = 1200; // host samples per run

enum class Signal
{
    riff,  // a busy stretch of the played DI riff, peak about 0.5 V
    pluck, // a plucked low E at 2 V peak with 5 % noise
    noise  // uniform noise of +-1 V
};

std::vector<float> hostSignal(Signal signal, double hostRate)
{
    std::vector<float> x(hostLength);
    if (signal == Signal::riff)
    {
        const std::vector<float>& take = riff::riffTake();
        const std::size_t from = 48000 * 3; // a strummed chord and the notes after it
        std::copy(take.begin() + static_cast<std::ptrdiff_t>(from),
                  take.begin() + static_cast<std::ptrdiff_t>(from + hostLength), x.begin());
        return x;
    }
    unsigned seed = 2027u;
    for (int n = 0; n < hostLength; ++n)
    {
        seed = seed * 1664525u + 1013904223u;
        const double r = static_cast<double>(seed >> 8) / 16777216.0 - 0.5; // +-0.5
        const double t = n / hostRate;
        double v = 2.0 * r;
        if (signal == Signal::pluck)
        {
            double tone = 0.0;
            for (int k = 1; k <= 6; ++k)
                tone += std::exp(-t * (2.0 + 3.0 * k)) / k * std::sin(2.0 * pi * 82.41 * k * t);
            v = 2.0 * (tone / 1.5 + 0.1 * r);
        }
        x[static_cast<std::size_t>(n)] = static_cast<float>(v);
    }
    return x;
}

// The host signal at factor times its rate, through the processor's upsampler.
std::vector<double> stageSignal(const std::vector<float>& host, double hostRate, int factor)
{
    if (factor == 1)
        return std::vector<double>(host.begin(), host.end());
    constexpr int block = 256;
    PolyphaseResampler up, down;
    double stageRate = hostRate;
    int latency = 0;
    configureOversampling(FilterSpec{}, up, down, factor, hostRate, block, true, stageRate, latency);
    std::vector<double> x;
    for (std::size_t start = 0; start < host.size(); start += block)
    {
        const int count = static_cast<int>(std::min<std::size_t>(block, host.size() - start));
        const float* in[1] = {host.data() + start};
        const double* const* out = upsampleBlock(up, in, count, 1);
        x.insert(x.end(), out[0], out[0] + count * factor);
    }
    return x;
}

// The pedal's parts run as DriveStage::processSample runs them, the clipper
// iterating every sample.
struct IteratedPedal
{
    explicit IteratedPedal(const DriveStage& s)
        : in(s.inputBuffer()), clipper(s.clipperStage()), tone(s.toneStage()), out(s.outputBuffer()),
          makeup(s.getMakeupGain())
    {
    }

    double processSample(double x)
    {
        clipper.processSample(in.processSample(guardedStageInput(x)));
        tone.processSample(clipper.x[3]);
        return out.processSample(tone.clamped()) * makeup;
    }

    FollowerBuffer in;
    ClipperStage clipper;
    ToneStage tone;
    FollowerBuffer out;
    double makeup;
};

struct Found
{
    int samples = 0, iterated = 0, unsolved = 0;
    double worstNode = 0.0;     // V, samples solved without iteration: a Newton step's move
    double worstIterated = 0.0; // V, samples the rails left to Newton: to the tight solve
    double worstOutput = 0.0;   // V, to the iterated pedal
};

Found run(DriveType type, double gain, double tone, double rate, const std::vector<double>& x)
{
    DriveStage stage;
    stage.update(type, gain, tone, rate, true);
    IteratedPedal iterated(stage);
    Found f;
    for (const double input : x)
    {
        // From the state before the sample: its reduced history, and the tight
        // solve (the bracketed search alone, to 1e-10 V).
        ClipperStage tight = stage.clipperStage();
        const ClipperStage before = tight;
        FollowerBuffer follower = stage.inputBuffer();
        const double vin = follower.processSample(guardedStageInput(input));
        double hr[4];
        clipperHistory(before, vin, hr);
        ClipperStage::Solve s = tight.beginSample(vin);
        tight.fallBack(s, 0, 1e-10);

        const double y = stage.processSample(input);
        const ClipperStage& c = stage.clipperStage();
        ++f.samples;
        f.unsolved += !c.solved || !s.converged;
        if (c.iterations > 0)
        {
            ++f.iterated;
            for (int i = 0; i < 4; ++i)
                f.worstIterated = std::max(f.worstIterated, std::fabs(c.x[i] - tight.x[i]));
        }
        else
        {
            // One dense Newton step from the solution: how far it is from the
            // solution of the table lines it lies on.
            ClipperStage check = before;
            for (int i = 0; i < 4; ++i)
                check.x[i] = c.x[i];
            referenceClipperSolve(check, hr, 1);
            for (int i = 0; i < 4; ++i)
                f.worstNode = std::max(f.worstNode, std::fabs(check.x[i] - c.x[i]));
        }
        f.worstOutput = std::max(f.worstOutput, std::fabs(y - iterated.processSample(input)));
    }
    return f;
}

struct RateCase
{
    const char* name;
    double hostRate;
    int factor;
};

class DiodePairSolve : public testing::TestWithParam<RateCase>
{
};
} // namespace

TEST_P(DiodePairSolve, matchesTheIteratedSolveOverSettingsAndSignals)
{
    const RateCase r = GetParam();
    const double rate = r.hostRate * r.factor;
    const struct
    {
        const char* name;
        Signal signal;
    } signals[] = {{"riff", Signal::riff}, {"pluck", Signal::pluck}, {"noise", Signal::noise}};
    double worstNode = 0.0, worstOutput = 0.0;
    for (const auto& sig : signals)
    {
        const std::vector<double> x = stageSignal(hostSignal(sig.signal, r.hostRate), r.hostRate, r.factor);
        for (const DriveType type : {DriveType::TS, DriveType::SD})
            for (const double gain : {0.001, 0.5, 0.999})
                for (const double tone : {0.001, 0.999})
                {
                    const Found f = run(type, gain, tone, rate, x);
                    const std::string what = std::string(sig.name) + (type == DriveType::TS ? " TS" : " SD") +
                                             " gain " + std::to_string(gain) + " tone " +
                                             std::to_string(tone);
                    EXPECT_EQ(f.unsolved, 0) << what;
                    EXPECT_LE(f.worstNode, 1e-7) << what;
                    EXPECT_LE(f.worstIterated, ClipperStage::tolerance) << what;
                    EXPECT_LE(f.worstOutput, 2e-6) << what;
                    if (sig.signal == Signal::riff)
                    {
                        EXPECT_EQ(f.iterated, 0) << what << ": of " << f.samples;
                    }
                    worstNode = std::max(worstNode, f.worstNode);
                    worstOutput = std::max(worstOutput, f.worstOutput);
                }
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.3g", worstNode);
    RecordProperty("worstNode", text);
    std::snprintf(text, sizeof text, "%.3g", worstOutput);
    RecordProperty("worstOutput", text);
}

INSTANTIATE_TEST_SUITE_P(Rates, DiodePairSolve,
                         testing::Values(RateCase{"44k1_1x", 44100.0, 1}, RateCase{"44k1_2x", 44100.0, 2},
                                         RateCase{"44k1_4x", 44100.0, 4}, RateCase{"44k1_8x", 44100.0, 8},
                                         RateCase{"44k1_16x", 44100.0, 16}, RateCase{"48k_1x", 48000.0, 1},
                                         RateCase{"48k_2x", 48000.0, 2}, RateCase{"48k_4x", 48000.0, 4},
                                         RateCase{"48k_8x", 48000.0, 8}, RateCase{"48k_16x", 48000.0, 16},
                                         RateCase{"96k_1x", 96000.0, 1}, RateCase{"96k_2x", 96000.0, 2},
                                         RateCase{"96k_4x", 96000.0, 4}, RateCase{"96k_8x", 96000.0, 8},
                                         RateCase{"96k_16x", 96000.0, 16}),
                         [](const testing::TestParamInfo<RateCase>& info)
                         { return std::string(info.param.name); });
