/*
 * Runs one channel's signal through an input gain, drive, preamp, power amp and output gain, and
 * bounds the result. A run is cut in two: a sample-by-sample stretch moves the ramps until the
 * chain is steady, then block functions handle the rest and only read the ramps where they rest. A
 * section's presence weighs it against its own input, so a section fading out is bypassed, not
 * silenced. Two chains run side by side once both are settled with the same sections. The split
 * form has the front leave two signals, the power amp's input and a line-level one, so it must run
 * before the back for the same samples.
 */
#include "ChannelChain.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
// Float variant: each section's input is widened to double and its output
// rounded to float; the gains are float products.
struct FloatPath
{
    using Sample = float;
    static float applyInputGain(float gain, float s) { return gain * s; }
    static float fromSection(double y) { return static_cast<float>(y); }
    // The product is taken in float and only then widened, so the gate and the clamp that follow
    // work in double without changing how the gain itself rounds.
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
    // In the middle of a glide the ramp's double is rounded to the nearest float here, so both
    // sample formats see the same gain at the same step.
    return static_cast<float>(rampValue);
}

// The one output of a section this sample: the playing circuit, mixed with
// the incoming one while a handover runs, each times its own level.
template <typename Stage, typename Run>
double sectionOutput(SectionFades& f, std::array<Stage, 2>& stages, double x, Run&& run)
{
    // Both circuits get the same input x, and each moves its own level ramp. With w at 0.25, a
    // playing output of 0.8 and an incoming one of 0.4, the result is 0.75 * 0.8 + 0.25 * 0.4 =
    // 0.7. Nothing here ends the handover or swaps the circuits: only the ramps move.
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

// Bounds y to the range from -limit to limit, so limit must not be negative: with a limit of 2, -5
// becomes -2 and 1.5 stays as it is. The flag is set but never cleared here, so one flag gathers
// the faults of a whole run.
inline double clampOutput(double y, double limit, bool& nonFinite)
{
    // This test has to come before the comparisons: a NaN fails both of them and would leave as
    // the positive limit, a loud constant, with no fault reported.
    if (!std::isfinite(y))
    {
        // A diverged circuit must never reach the host as NaN or infinity.
        nonFinite = true;
        return 0.0;
    }
    return y < -limit ? -limit : (y < limit ? y : limit);
}

// One section over a run: the stage's block function on double samples, then
// each result times the level (rounded to float on the float path). In the
// double path the run is processed in place; the float path goes through a
// double scratch of the chain's.
template <typename Sample, typename Block>
void runSection(Sample* samples, int count, double level, double* scratch, Block&& block)
{
    // Both branches apply the level in double after the circuit. The float branch therefore rounds
    // once per section, when the scaled result is stored.
    if constexpr (std::is_same_v<Sample, double>)
    {
        block(samples, count);
        for (int i = 0; i < count; ++i)
            samples[i] *= level;
    }
    else
        for (int done = 0; done < count;)
        {
            // Runs longer than the scratch are cut: one of two and a half times scratchSamples
            // takes three turns, the last half full. The circuit must carry its state from one
            // call of block to the next, or the cuts would be heard.
            const int n = std::min(count - done, ChannelChain::scratchSamples);
            for (int i = 0; i < n; ++i)
                scratch[i] = static_cast<double>(samples[done + i]);
            block(scratch, n);
            for (int i = 0; i < n; ++i)
                samples[done + i] = static_cast<float>(scratch[i] * level);
            done += n;
        }
}

// The same for two chains' sections side by side (left and right).
template <typename Sample, typename Pair>
void runSectionPair(Sample* a, Sample* b, int count, double levelA, double levelB, double* scratchA,
                    double* scratchB, Pair&& pair)
{
    if constexpr (std::is_same_v<Sample, double>)
    {
        pair(a, b, count);
        for (int i = 0; i < count; ++i)
        {
            a[i] *= levelA;
            b[i] *= levelB;
        }
    }
    else
        for (int done = 0; done < count;)
        {
            // Both channels are cut at the same places, because pair advances the two circuits
            // together by n samples. Each needs a scratch of its own, since both are filled before
            // pair runs.
            const int n = std::min(count - done, ChannelChain::scratchSamples);
            for (int i = 0; i < n; ++i)
            {
                scratchA[i] = static_cast<double>(a[done + i]);
                scratchB[i] = static_cast<double>(b[done + i]);
            }
            pair(scratchA, scratchB, n);
            for (int i = 0; i < n; ++i)
            {
                a[done + i] = static_cast<float>(scratchA[i] * levelA);
                b[done + i] = static_cast<float>(scratchB[i] * levelB);
            }
            done += n;
        }
}

template <typename Path> void applyInputGain(const ChannelChain& c, typename Path::Sample* samples, int count)
{
    // Reads the ramp's value without advancing it, so one gain serves the whole run. That is right
    // only while the ramp is at rest; a gliding gain has to go through the sample-by-sample form,
    // which calls next.
    const float in = gainOf(c.inputGain.value);
    for (int i = 0; i < count; ++i)
        samples[i] = Path::applyInputGain(in, samples[i]);
}

template <typename Path>
bool applyOutputGain(const ChannelChain& c, typename Path::Sample* samples, int count, const ChainSettings& s)
{
    // The gate is not multiplied in here, so a caller may come this way only once the gate rests
    // at 1. The clamp works in double, and its result is then narrowed to the sample type.
    const float out = gainOf(c.outputGain.value);
    bool nonFinite = false;
    for (int i = 0; i < count; ++i)
        samples[i] = static_cast<typename Path::Sample>(
            clampOutput(Path::applyOutputGain(out, samples[i]), s.outputLimit, nonFinite));
    return nonFinite;
}

// Takes the level as it stands, without moving its ramp, and leaves out an incoming circuit. It
// therefore serves only the settled forms, where no handover runs.
double playingLevel(const SectionFades& f)
{
    return f.level[static_cast<size_t>(f.playing)].value;
}

// The preamp's factor: its level, scaled to line level without the power amp.
double preampFactor(const ChannelChain& c, const ChainSettings& s)
{
    const double level = playingLevel(c.preampFades);
    // Presence rests at 0 or 1 when this is called, so anything other than 1 means that the power
    // amp is out. With a level of 0.8 and a preampOnlyScale of 0.05, the factor is 0.8 with the
    // power amp and 0.04 without it. Folding the scale into the level saves a second pass over the
    // samples.
    return c.powerAmpFades.presence.value == 1.0 ? level : level * s.preampOnlyScale;
}
} // namespace

// Section by section over the whole run (each circuit's block function): the
// arithmetic of one sample is exactly that of the sample-by-sample chain with
// settled controls.
template <typename Path>
bool ChannelChain::runSteady(typename Path::Sample* samples, int count, const ChainSettings& s)
{
    // The sections work in place one after another, so their order here is the signal's order. A
    // section whose presence is not 1 is skipped and the samples pass on untouched, which is right
    // only for a presence at rest on 0. Call this only when steady() holds.
    applyInputGain<Path>(*this, samples, count);
    if (driveFades.presence.value == 1.0)
        runSection(samples, count, playingLevel(driveFades), scratch.data(),
                   [this](double* x, int n) { playingDrive().processBlock(x, n); });
    if (preampFades.presence.value == 1.0)
    {
        const double tolerance = static_cast<double>(s.tolerance);
        runSection(samples, count, preampFactor(*this, s), scratch.data(),
                   [&](double* x, int n)
                   {
                       PreampStage& stage = playingPreamp();
                       stage.blockSolver(x, n, stage, s.maxIterations, tolerance);
                   });
    }
    if (powerAmpFades.presence.value == 1.0)
        runSection(samples, count, playingLevel(powerAmpFades), scratch.data(),
                   [&](double* x, int n)
                   { playingPowerAmp().processBlock(x, n, s.maxIterations, s.tolerance); });
    return applyOutputGain<Path>(*this, samples, count, s);
}

// Two settled chains with the same sections in: each circuit's pair function
// runs left and right side by side.
template <typename Path>
ChannelChain::PairFaults ChannelChain::runSteadyPair(ChannelChain& a, ChannelChain& b,
                                                     typename Path::Sample* xa, typename Path::Sample* xb,
                                                     int count, const ChainSettings& s, PairForms* forms)
{
    // Only a's presences are looked at below, and b is taken to have the same ones; canPair has to
    // hold before the call. Levels and gains are still read from each chain, so left and right may
    // differ in those.
    applyInputGain<Path>(a, xa, count);
    applyInputGain<Path>(b, xb, count);
    if (a.driveFades.presence.value == 1.0)
        runSectionPair(xa, xb, count, playingLevel(a.driveFades), playingLevel(b.driveFades),
                       a.scratch.data(), b.scratch.data(),
                       [&](double* pa, double* pb, int n)
                       {
                           DriveStage::processBlockPair(a.playingDrive(), b.playingDrive(), pa, pb, n,
                                                        forms != nullptr ? &forms->drive : nullptr);
                       });
    if (a.preampFades.presence.value == 1.0)
    {
        const double tolerance = static_cast<double>(s.tolerance);
        runSectionPair(
            xa, xb, count, preampFactor(a, s), preampFactor(b, s), a.scratch.data(), b.scratch.data(),
            [&](double* pa, double* pb, int n)
            {
                solvePreampBlockPair(a.playingPreamp(), b.playingPreamp(), pa, pb, n, s.maxIterations,
                                     tolerance, forms != nullptr ? &forms->preamp : nullptr);
            });
    }
    if (a.powerAmpFades.presence.value == 1.0)
        runSectionPair(xa, xb, count, playingLevel(a.powerAmpFades), playingLevel(b.powerAmpFades),
                       a.scratch.data(), b.scratch.data(),
                       [&](double* pa, double* pb, int n)
                       {
                           PowerAmpStage::processBlockPair(a.playingPowerAmp(), b.playingPowerAmp(), pa, pb,
                                                           n, s.maxIterations, s.tolerance,
                                                           forms != nullptr ? &forms->powerAmp : nullptr);
                       });
    // The pair functions report nothing themselves. A fault is found in the output check,
    // separately for each channel, so the caller can tell which of the two went wrong.
    PairFaults faults;
    faults.a = applyOutputGain<Path>(a, xa, count, s);
    faults.b = applyOutputGain<Path>(b, xb, count, s);
    return faults;
}

// Sample by sample while anything fades or glides. With the preamp's weight
// aP and the power amp's aA, the power amp is driven by the preamp's output
// at its own level, while the line-level path it fades against carries the
// preamp's output scaled down: out = aA PA((1-aP) x + aP q) + (1-aA)((1-aP) x +
// aP q preampOnlyScale). Settled at 0 or 1 this is the chain above, up to the
// rounding of the circuits' block functions: it stops at the first sample at
// which the chain is steady, and the chain above takes over.
template <typename Path>
int ChannelChain::runFading(typename Path::Sample* samples, int count, const ChainSettings& s,
                            bool& nonFinite)
{
    using Sample = typename Path::Sample;
    const double tolerance = static_cast<double>(s.tolerance);
    const auto runDrive = [](DriveStage& d, double x) { return d.processSample(x); };
    const auto runPreamp = [&](PreampStage& p, double x)
    { return p.solver(x, p, s.maxIterations, tolerance); };
    const auto runPowerAmp = [&](PowerAmpStage& a, double x)
    { return a.processSample(x, s.maxIterations, s.tolerance); };

    // steady() is asked before each sample, so a chain already at rest returns 0 and leaves both
    // its ramps and the samples alone. The returned index is the first sample still unprocessed,
    // and the steady form must go on exactly there.
    int i = 0;
    for (; i < count && !steady(); ++i)
    {
        Sample x = Path::applyInputGain(gainOf(inputGain.next()), samples[i]);

        // A section that does not run costs nothing, and its ramps stand still. When it does run,
        // its output is mixed with the signal that went into it, so at a presence of 0 the chain
        // sounds as if the section were not there.
        if (driveFades.runs())
        {
            const double y = sectionOutput(driveFades, drive, static_cast<double>(x), runDrive);
            const double a = driveFades.presence.next();
            x = Path::fromSection((1.0 - a) * static_cast<double>(x) + a * y);
        }

        // The preamp's input is kept, because both the line-level signal and the power amp's input
        // are mixed from it. With the preamp out, q and aP stay 0 and both signals equal this
        // input.
        const double xp = static_cast<double>(x);
        double q = 0.0, aP = 0.0;
        if (preampFades.runs())
        {
            q = sectionOutput(preampFades, preamp, xp, runPreamp);
            aP = preampFades.presence.next();
        }
        const Sample line = Path::fromSection((1.0 - aP) * xp + aP * (q * s.preampOnlyScale));
        // Take aP = 1, q = 10 and a preampOnlyScale of 0.05: line is 0.5 while the power amp is
        // driven by the full 10. If it answers with y = 0.9 at aA = 0.25, x becomes 0.75 * 0.5 +
        // 0.25 * 0.9 = 0.6. Scaling its input as well would change how hard the circuit is driven
        // during the fade.
        if (powerAmpFades.runs())
        {
            const Sample full = Path::fromSection((1.0 - aP) * xp + aP * q);
            const double y = sectionOutput(powerAmpFades, powerAmp, static_cast<double>(full), runPowerAmp);
            const double aA = powerAmpFades.presence.next();
            x = Path::fromSection((1.0 - aA) * static_cast<double>(line) + aA * y);
        }
        else
            x = line;

        // The gate comes before the clamp, so the limit applies to the signal as it leaves. It
        // moves once per sample, as the gains do, and only in this form.
        const double gate = this->gate.next();
        const double y = Path::applyOutputGain(gainOf(outputGain.next()), x) * gate;
        samples[i] = static_cast<Sample>(clampOutput(y, s.outputLimit, nonFinite));
    }
    return i;
}

// The glides and fades end at the same sample however the run is cut (they
// start only between runs), and so does the sample-by-sample stretch.
template <typename Path>
bool ChannelChain::processOf(typename Path::Sample* samples, int count, const ChainSettings& s)
{
    if (count < 1)
        return false;
    bool nonFinite = false;
    // The steady call stands to the left of the || on purpose: the other way round, a fault in the
    // fading stretch would skip it and leave the rest of the samples unprocessed.
    const int fading = runFading<Path>(samples, count, s, nonFinite);
    if (fading < count)
        nonFinite = runSteady<Path>(samples + fading, count - fading, s) || nonFinite;
    return nonFinite;
}

// The float form rounds to float after each section, the double form does not, so the two agree
// only up to rounding. True means that at least one output sample was not finite and was replaced
// by 0.
bool ChannelChain::process(float* samples, int count, const ChainSettings& settings)
{
    return processOf<FloatPath>(samples, count, settings);
}

bool ChannelChain::process(double* samples, int count, const ChainSettings& settings)
{
    return processOf<DoublePath>(samples, count, settings);
}

namespace
{
// Left and right can share their circuits' pair functions when both are
// settled with the same sections in the chain.
bool canPair(const ChannelChain& a, const ChannelChain& b)
{
    // The presences are compared exactly, which works because ramps at rest stand on their end
    // values. Steadiness alone is not enough: one side may have the preamp in while the other has
    // it out, and then there is no common circuit to run.
    return a.steady() && b.steady() && a.driveFades.presence.value == b.driveFades.presence.value &&
           a.preampFades.presence.value == b.preampFades.presence.value &&
           a.powerAmpFades.presence.value == b.powerAmpFades.presence.value;
}
} // namespace

template <typename Path>
ChannelChain::PairFaults ChannelChain::processPairOf(ChannelChain& a, ChannelChain& b,
                                                     typename Path::Sample* xa, typename Path::Sample* xb,
                                                     int count, const ChainSettings& settings,
                                                     PairForms* forms)
{
    if (count < 1)
        return {};
    if (canPair(a, b))
        return runSteadyPair<Path>(a, b, xa, xb, count, settings, forms);
    // Each alone until both are steady (the one that settles first runs its
    // block functions alone until the other has), then side by side if they
    // run the same sections: at every sample the arithmetic that runs of one
    // sample would give it.
    PairFaults faults;
    // For a count of 64 with fadingA = 10 and fadingB = 40, settled is 40: a runs samples 10 to 39
    // with its block functions, b has nothing to catch up, and the last 24 go side by side. If
    // either side fades to the end, settled equals count and nothing is left.
    const int fadingA = a.runFading<Path>(xa, count, settings, faults.a);
    const int fadingB = b.runFading<Path>(xb, count, settings, faults.b);
    const int settled = std::max(fadingA, fadingB);
    if (fadingA < settled)
        faults.a = a.runSteady<Path>(xa + fadingA, settled - fadingA, settings) || faults.a;
    if (fadingB < settled)
        faults.b = b.runSteady<Path>(xb + fadingB, settled - fadingB, settings) || faults.b;
    if (settled == count)
        return faults;
    const int rest = count - settled;
    // Both chains are steady by now, since each stopped fading before the end and the steady form
    // moves no ramp. Pairing can thus fail here only because the sections differ, and each channel
    // then finishes alone.
    if (canPair(a, b))
    {
        const PairFaults paired =
            runSteadyPair<Path>(a, b, xa + settled, xb + settled, rest, settings, forms);
        faults.a = faults.a || paired.a;
        faults.b = faults.b || paired.b;
    }
    else
    {
        faults.a = a.runSteady<Path>(xa + settled, rest, settings) || faults.a;
        faults.b = b.runSteady<Path>(xb + settled, rest, settings) || faults.b;
    }
    return faults;
}

ChannelChain::PairFaults ChannelChain::processPair(ChannelChain& a, ChannelChain& b, float* xa, float* xb,
                                                   int count, const ChainSettings& settings, PairForms* forms)
{
    return processPairOf<FloatPath>(a, b, xa, xb, count, settings, forms);
}

ChannelChain::PairFaults ChannelChain::processPair(ChannelChain& a, ChannelChain& b, double* xa, double* xb,
                                                   int count, const ChainSettings& settings, PairForms* forms)
{
    return processPairOf<DoublePath>(a, b, xa, xb, count, settings, forms);
}

//==============================================================================
// The chain split at the power amp (double precision only).

int ChannelChain::runFrontFading(double* samples, double* line, int count, const ChainSettings& s)
{
    // Moves the ramps of the input gain, the drive and the preamp only; those of the power amp,
    // the gate and the output gain belong to runBackFading. No ramp is moved by both halves, so
    // none advances twice for one sample.
    const double tolerance = static_cast<double>(s.tolerance);
    const auto runDrive = [](DriveStage& d, double x) { return d.processSample(x); };
    const auto runPreamp = [&](PreampStage& p, double x)
    { return p.solver(x, p, s.maxIterations, tolerance); };
    int i = 0;
    for (; i < count && !frontSteady(); ++i)
    {
        double x = DoublePath::applyInputGain(gainOf(inputGain.next()), samples[i]);
        if (driveFades.runs())
        {
            const double y = sectionOutput(driveFades, drive, x, runDrive);
            const double a = driveFades.presence.next();
            x = (1.0 - a) * x + a * y;
        }
        double q = 0.0, aP = 0.0;
        if (preampFades.runs())
        {
            q = sectionOutput(preampFades, preamp, x, runPreamp);
            aP = preampFades.presence.next();
        }
        // With x = 0.2, q = 10, aP = 0.5 and a preampOnlyScale of 0.05, line gets 0.1 + 0.25 =
        // 0.35 and samples gets 0.1 + 5 = 5.1. The two must be separate arrays, as the second
        // store would otherwise wipe out the first.
        line[i] = (1.0 - aP) * x + aP * (q * s.preampOnlyScale);
        samples[i] = (1.0 - aP) * x + aP * q;
    }
    return i;
}

// With the preamp in: input = q (its output times its level), line = q
// preampOnlyScale, as the fading form gives them at aP = 1; without it both
// are the drive's output.
void ChannelChain::runFrontSteady(double* samples, double* line, int count, const ChainSettings& s)
{
    applyInputGain<DoublePath>(*this, samples, count);
    if (driveFades.presence.value == 1.0)
        runSection(samples, count, playingLevel(driveFades), scratch.data(),
                   [this](double* x, int n) { playingDrive().processBlock(x, n); });
    if (preampFades.presence.value == 1.0)
    {
        const double tolerance = static_cast<double>(s.tolerance);
        // Only the level is applied here, not preampFactor: samples must stay at the power amp's
        // own drive level whether or not that section is in, and the scale goes on the line copy
        // alone.
        runSection(samples, count, playingLevel(preampFades), scratch.data(),
                   [&](double* x, int n)
                   {
                       PreampStage& stage = playingPreamp();
                       stage.blockSolver(x, n, stage, s.maxIterations, tolerance);
                   });
        for (int i = 0; i < count; ++i)
            line[i] = samples[i] * s.preampOnlyScale;
    }
    else
        std::copy(samples, samples + count, line);
}

int ChannelChain::runBackFading(double* samples, const double* line, int count, const ChainSettings& s,
                                bool& nonFinite)
{
    const auto runPowerAmp = [&](PowerAmpStage& a, double x)
    { return a.processSample(x, s.maxIterations, s.tolerance); };
    int i = 0;
    for (; i < count && !backSteady(); ++i)
    {
        // A null line counts as silence. That changes nothing while the power amp's weight is 1,
        // but at a lower weight the part it fades against would be missing.
        const double lineLevel = line != nullptr ? line[i] : 0.0;
        double x = lineLevel;
        if (powerAmpFades.runs())
        {
            const double y = sectionOutput(powerAmpFades, powerAmp, samples[i], runPowerAmp);
            const double aA = powerAmpFades.presence.next();
            x = (1.0 - aA) * lineLevel + aA * y;
        }
        // The gate and the output gain act after the power amp and the line have been mixed, so
        // they scale both alike and a gate movement does not disturb that fade.
        const double gate = this->gate.next();
        const double y = DoublePath::applyOutputGain(gainOf(outputGain.next()), x) * gate;
        samples[i] = clampOutput(y, s.outputLimit, nonFinite);
    }
    return i;
}

bool ChannelChain::runBackSteady(double* samples, const double* line, int count, const ChainSettings& s)
{
    // With the power amp in, line is not read and may be null. With it out, what the front left in
    // samples is dropped and the line-level signal takes its place, so line must then hold count
    // values.
    if (powerAmpFades.presence.value == 1.0)
        runSection(samples, count, playingLevel(powerAmpFades), scratch.data(),
                   [&](double* x, int n)
                   { playingPowerAmp().processBlock(x, n, s.maxIterations, s.tolerance); });
    else
        std::copy(line, line + count, samples);
    return applyOutputGain<DoublePath>(*this, samples, count, s);
}

// On return samples holds the power amp's input and line the signal that goes around it;
// processBack needs both. No fault is reported from here, because the finite check sits at the
// output, in the back half.
void ChannelChain::processFront(double* samples, double* line, int count, const ChainSettings& settings)
{
    if (count < 1)
        return;
    const int fading = runFrontFading(samples, line, count, settings);
    if (fading < count)
        runFrontSteady(samples + fading, line + fading, count - fading, settings);
}

bool ChannelChain::processBack(double* samples, const double* line, int count, const ChainSettings& settings)
{
    if (count < 1)
        return false;
    bool nonFinite = false;
    // The line pointer is moved on together with samples, and only when it is not null. As in
    // processOf, the steady call comes first in the || so that an earlier fault cannot skip it.
    const int fading = runBackFading(samples, line, count, settings, nonFinite);
    if (fading < count)
        nonFinite = runBackSteady(samples + fading, line != nullptr ? line + fading : nullptr, count - fading,
                                  settings) ||
                    nonFinite;
    return nonFinite;
}

void ChannelChain::processFrontPair(ChannelChain& a, ChannelChain& b, double* xa, double* xb, double* la,
                                    double* lb, int count, const ChainSettings& s, PairForms* forms)
{
    if (count < 1)
        return;
    // A lambda because the answer changes: it is asked again after the fading stretches have moved
    // the ramps. The power amp's presence is left out, as it has no part in the front half.
    const auto pairable = [&]
    {
        return a.frontSteady() && b.frontSteady() &&
               a.driveFades.presence.value == b.driveFades.presence.value &&
               a.preampFades.presence.value == b.preampFades.presence.value;
    };
    // As processPair: each alone until both are settled, then side by side.
    int settled = 0;
    if (!pairable())
    {
        const int fadingA = a.runFrontFading(xa, la, count, s);
        const int fadingB = b.runFrontFading(xb, lb, count, s);
        settled = std::max(fadingA, fadingB);
        if (fadingA < settled)
            a.runFrontSteady(xa + fadingA, la + fadingA, settled - fadingA, s);
        if (fadingB < settled)
            b.runFrontSteady(xb + fadingB, lb + fadingB, settled - fadingB, s);
        if (settled == count)
            return;
        if (!pairable())
        {
            a.runFrontSteady(xa + settled, la + settled, count - settled, s);
            b.runFrontSteady(xb + settled, lb + settled, count - settled, s);
            return;
        }
    }
    const int n = count - settled;
    double* pa = xa + settled;
    double* pb = xb + settled;
    // From here the steps follow runFrontSteady one by one, with pair functions in place of the
    // single ones. A change to one has to be made in the other too, or a channel would sound
    // different depending on whether its neighbour happened to be settled.
    applyInputGain<DoublePath>(a, pa, n);
    applyInputGain<DoublePath>(b, pb, n);
    if (a.driveFades.presence.value == 1.0)
        runSectionPair(pa, pb, n, playingLevel(a.driveFades), playingLevel(b.driveFades), a.scratch.data(),
                       b.scratch.data(),
                       [&](double* ya, double* yb, int m)
                       {
                           DriveStage::processBlockPair(a.playingDrive(), b.playingDrive(), ya, yb, m,
                                                        forms != nullptr ? &forms->drive : nullptr);
                       });
    if (a.preampFades.presence.value == 1.0)
    {
        const double tolerance = static_cast<double>(s.tolerance);
        runSectionPair(pa, pb, n, playingLevel(a.preampFades), playingLevel(b.preampFades), a.scratch.data(),
                       b.scratch.data(),
                       [&](double* ya, double* yb, int m)
                       {
                           solvePreampBlockPair(a.playingPreamp(), b.playingPreamp(), ya, yb, m,
                                                s.maxIterations, tolerance,
                                                forms != nullptr ? &forms->preamp : nullptr);
                       });
        // The pair run has already multiplied each channel by its own level, so only the scale is
        // missing for the line signals. They are indexed from settled because pa and pb are
        // already moved on, while la and lb are not.
        for (int i = 0; i < n; ++i)
        {
            la[settled + i] = pa[i] * s.preampOnlyScale;
            lb[settled + i] = pb[i] * s.preampOnlyScale;
        }
    }
    else
    {
        std::copy(pa, pa + n, la + settled);
        std::copy(pb, pb + n, lb + settled);
    }
}

ChannelChain::PairFaults ChannelChain::processBackPair(ChannelChain& a, ChannelChain& b, double* xa,
                                                       double* xb, const double* la, const double* lb,
                                                       int count, const ChainSettings& s, PairForms* forms)
{
    PairFaults faults;
    if (count < 1)
        return faults;
    // Unlike the front, this asks for a presence of 1 on both sides, not just equal ones: with the
    // power amp out on both, there is no circuit to share and each side merely copies its line.
    const auto pairable = [&]
    {
        return a.backSteady() && b.backSteady() && a.powerAmpFades.presence.value == 1.0 &&
               b.powerAmpFades.presence.value == 1.0;
    };
    // Keeps a null line null, so that runBackFading and runBackSteady still see that there is none
    // instead of an address counted up from null.
    const auto offset = [](const double* p, int k) { return p != nullptr ? p + k : nullptr; };
    int settled = 0;
    if (!pairable())
    {
        const int fadingA = a.runBackFading(xa, la, count, s, faults.a);
        const int fadingB = b.runBackFading(xb, lb, count, s, faults.b);
        settled = std::max(fadingA, fadingB);
        if (fadingA < settled)
            faults.a = a.runBackSteady(xa + fadingA, offset(la, fadingA), settled - fadingA, s) || faults.a;
        if (fadingB < settled)
            faults.b = b.runBackSteady(xb + fadingB, offset(lb, fadingB), settled - fadingB, s) || faults.b;
        if (settled == count)
            return faults;
        if (!pairable())
        {
            faults.a = a.runBackSteady(xa + settled, offset(la, settled), count - settled, s) || faults.a;
            faults.b = b.runBackSteady(xb + settled, offset(lb, settled), count - settled, s) || faults.b;
            return faults;
        }
    }
    const int n = count - settled;
    double* pa = xa + settled;
    double* pb = xb + settled;
    // The line signals are not needed from here on, since pairable guarantees that the power amp
    // is fully in on both sides.
    runSectionPair(pa, pb, n, playingLevel(a.powerAmpFades), playingLevel(b.powerAmpFades), a.scratch.data(),
                   b.scratch.data(),
                   [&](double* ya, double* yb, int m)
                   {
                       PowerAmpStage::processBlockPair(a.playingPowerAmp(), b.playingPowerAmp(), ya, yb, m,
                                                       s.maxIterations, s.tolerance,
                                                       forms != nullptr ? &forms->powerAmp : nullptr);
                   });
    // The || keeps a fault found in the fading stretch or while one side caught up, even when the
    // paired remainder is finite.
    faults.a = applyOutputGain<DoublePath>(a, pa, n, s) || faults.a;
    faults.b = applyOutputGain<DoublePath>(b, pb, n, s) || faults.b;
    return faults;
}
