#include "ChannelChain.h"

#include <cmath>

namespace
{
// Float variant: each section's input is widened to double and its output
// rounded to float; the gains are float products.
struct FloatPath
{
    using Sample = float;
    static float applyInputGain(float gain, float s) { return gain * s; }
    static float fromSection(double y) { return static_cast<float>(y); }
    static double applyOutputGain(float gain, float x) { return static_cast<double>(x * gain); }
};

// Double variant: double throughout.
struct DoublePath
{
    using Sample = double;
    static double applyInputGain(float gain, double s) { return static_cast<double>(gain) * s; }
    static double fromSection(double y) { return y; }
    static double applyOutputGain(float gain, double x) { return x * static_cast<double>(gain); }
};

// The ramps hold float gains exactly (they start and end on float values), so
// the float product of a settled gain is the same as without a ramp.
inline float gainOf(double rampValue)
{
    return static_cast<float>(rampValue);
}

// The one output of a section this sample: the playing circuit, mixed with
// the incoming one while a handover runs, each times its own level.
template <typename Stage, typename Run>
double sectionOutput(SectionFades& f, std::array<Stage, 2>& stages, double x, Run&& run)
{
    const auto a = static_cast<size_t>(f.playing);
    double y = run(stages[a], x) * f.level[a].next();
    if (f.handover)
    {
        const auto b = static_cast<size_t>(f.incoming());
        const double incoming = run(stages[b], x) * f.level[b].next();
        const double w = f.handoverMix.next();
        y = (1.0 - w) * y + w * incoming;
    }
    return y;
}

inline double clampOutput(double y, double limit, bool& nonFinite)
{
    if (!std::isfinite(y))
    {
        // A diverged circuit must never reach the host as NaN or infinity.
        nonFinite = true;
        return 0.0;
    }
    return y < -limit ? -limit : (y < limit ? y : limit);
}
} // namespace

// Section by section over the whole run: the arithmetic of one sample is
// exactly that of the sample-by-sample chain with settled controls.
template <typename Path>
bool ChannelChain::runSteady(typename Path::Sample* samples, int count, const ChainSettings& s)
{
    const float in = gainOf(inputGain.value);
    for (int i = 0; i < count; ++i)
        samples[i] = Path::applyInputGain(in, samples[i]);

    if (driveFades.presence.value == 1.0)
    {
        DriveStage& stage = playingDrive();
        const double level = driveFades.level[static_cast<size_t>(driveFades.playing)].value;
        for (int i = 0; i < count; ++i)
            samples[i] = Path::fromSection(stage.processSample(static_cast<double>(samples[i])) * level);
    }

    const bool powerAmpIn = powerAmpFades.presence.value == 1.0;
    if (preampFades.presence.value == 1.0)
    {
        PreampStage& stage = playingPreamp();
        const double level = preampFades.level[static_cast<size_t>(preampFades.playing)].value;
        const double plevel = powerAmpIn ? level : level * s.preampOnlyScale;
        const double tolerance = static_cast<double>(s.tolerance);
        for (int i = 0; i < count; ++i)
            samples[i] = Path::fromSection(
                stage.solver(static_cast<double>(samples[i]), stage, s.maxIterations, tolerance) * plevel);
    }

    if (powerAmpIn)
    {
        PowerAmpStage& stage = playingPowerAmp();
        const double level = powerAmpFades.level[static_cast<size_t>(powerAmpFades.playing)].value;
        for (int i = 0; i < count; ++i)
            samples[i] = Path::fromSection(
                stage.processSample(static_cast<double>(samples[i]), s.maxIterations, s.tolerance) * level);
    }

    const float out = gainOf(outputGain.value);
    bool nonFinite = false;
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<typename Path::Sample>(
            clampOutput(Path::applyOutputGain(out, samples[i]), s.outputLimit, nonFinite));
    return nonFinite;
}

// Sample by sample while anything fades or glides. With the preamp's weight
// aP and the power amp's aA, the power amp is driven by the preamp's output
// at its own level, while the line-level path it fades against carries the
// preamp's output scaled down: out = aA PA((1-aP) x + aP q) + (1-aA)((1-aP) x +
// aP q preampOnlyScale). Settled at 0 or 1 this is exactly the chain above.
template <typename Path>
bool ChannelChain::runFading(typename Path::Sample* samples, int count, const ChainSettings& s)
{
    using Sample = typename Path::Sample;
    const double tolerance = static_cast<double>(s.tolerance);
    const auto runDrive = [](DriveStage& d, double x) { return d.processSample(x); };
    const auto runPreamp = [&](PreampStage& p, double x)
    { return p.solver(x, p, s.maxIterations, tolerance); };
    const auto runPowerAmp = [&](PowerAmpStage& a, double x)
    { return a.processSample(x, s.maxIterations, s.tolerance); };

    bool nonFinite = false;
    for (int i = 0; i < count; ++i)
    {
        Sample x = Path::applyInputGain(gainOf(inputGain.next()), samples[i]);

        if (driveFades.runs())
        {
            const double y = sectionOutput(driveFades, drive, static_cast<double>(x), runDrive);
            const double a = driveFades.presence.next();
            x = Path::fromSection((1.0 - a) * static_cast<double>(x) + a * y);
        }

        const double xp = static_cast<double>(x);
        double q = 0.0, aP = 0.0;
        if (preampFades.runs())
        {
            q = sectionOutput(preampFades, preamp, xp, runPreamp);
            aP = preampFades.presence.next();
        }
        const Sample line = Path::fromSection((1.0 - aP) * xp + aP * (q * s.preampOnlyScale));
        if (powerAmpFades.runs())
        {
            const Sample full = Path::fromSection((1.0 - aP) * xp + aP * q);
            const double y = sectionOutput(powerAmpFades, powerAmp, static_cast<double>(full), runPowerAmp);
            const double aA = powerAmpFades.presence.next();
            x = Path::fromSection((1.0 - aA) * static_cast<double>(line) + aA * y);
        }
        else
            x = line;

        const double gate = this->gate.next();
        const double y = Path::applyOutputGain(gainOf(outputGain.next()), x) * gate;
        samples[i] = static_cast<Sample>(clampOutput(y, s.outputLimit, nonFinite));
    }
    return nonFinite;
}

bool ChannelChain::process(float* samples, int count, const ChainSettings& settings)
{
    if (count < 1)
        return false;
    return steady() ? runSteady<FloatPath>(samples, count, settings)
                    : runFading<FloatPath>(samples, count, settings);
}

bool ChannelChain::process(double* samples, int count, const ChainSettings& settings)
{
    if (count < 1)
        return false;
    return steady() ? runSteady<DoublePath>(samples, count, settings)
                    : runFading<DoublePath>(samples, count, settings);
}
