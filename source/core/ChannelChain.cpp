#include "ChannelChain.h"

#include <cmath>

namespace
{
inline bool isOn(const std::atomic<float>* value)
{
    return value->load(std::memory_order_relaxed) != 0.0f;
}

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

template <typename Path>
bool runChain(const ChainControls& c, typename Path::Sample* samples, int count, StageSet stages)
{
    using Sample = typename Path::Sample;
    if (count < 1)
        return false;

    // The preamp's level factor is fixed for the call; without the power amp the
    // preamp's plate-level output is scaled down to line level.
    const double preampLevel = static_cast<double>(c.preampLevel.load(std::memory_order_relaxed));
    const double plevel = isOn(c.powerAmpOn) ? preampLevel : preampLevel * c.preampOnlyScale;
    const int maxIterations = c.maxIterations;
    const double tolerance = static_cast<double>(c.tolerance);
    const double limit = c.outputLimit;
    PreampStage& preamp = stages.preamp;
    bool nonFinite = false;

    for (int i = 0; i < count; ++i)
    {
        Sample x = Path::applyInputGain(c.inputGain.load(std::memory_order_relaxed), samples[i]);

        if (isOn(c.driveOn))
            x = Path::fromSection(stages.drive.processSample(static_cast<double>(x)) *
                                  static_cast<double>(c.driveLevel.load(std::memory_order_relaxed)));

        if (isOn(c.preampOn))
            x = Path::fromSection(preamp.solver(static_cast<double>(x), preamp, maxIterations, tolerance) *
                                  plevel);

        if (isOn(c.powerAmpOn))
            x = Path::fromSection(
                stages.powerAmp.processSample(static_cast<double>(x), maxIterations, c.tolerance));

        double y = Path::applyOutputGain(c.outputGain.load(std::memory_order_relaxed), x);

        if (!std::isfinite(y))
        {
            // A diverged circuit must never reach the host as NaN or infinity.
            nonFinite = true;
            y = 0.0;
        }
        samples[i] = static_cast<Sample>(y < -limit ? -limit : (y < limit ? y : limit));
    }
    return nonFinite;
}
} // namespace

bool ChannelChain::process(const ChainControls& controls, float* samples, int count, StageSet stages)
{
    return runChain<FloatPath>(controls, samples, count, stages);
}

bool ChannelChain::process(const ChainControls& controls, double* samples, int count, StageSet stages)
{
    return runChain<DoublePath>(controls, samples, count, stages);
}
