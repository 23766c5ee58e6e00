#pragma once

#include "LinearRamp.h"
#include "SectionFades.h"

#include "models/DriveStage.h"
#include "models/PowerAmpStage.h"
#include "models/PreampStage.h"

#include <array>
#include <cstdint>

// What every channel of a path shares: the solver settings and the fade
// lengths at the rate the chain runs.
struct ChainSettings
{
    int32_t maxIterations = 20;
    float tolerance = 0.01f;
    double outputLimit = 6.0;
    double preampOnlyScale = 0.05;
    FadeLengths fades;
    FadeLengths powerAmpFades; // at the power amp's rate: the power amp, Output and the restart gate
};

// The lanes forms a pair of chains keeps between runs: each circuit's pair
// function packs its coefficients again only after one of the two circuits
// has been rebuilt.
struct PairForms
{
    DrivePairForm drive;
    PreampPairForm preamp;
    PowerAmpPairForm powerAmp;
};

// The circuit path of one audio channel: input gain, drive pedal x Level,
// preamp x Level, power amp x Level, output gain, clamp to +-outputLimit.
// Each section holds two circuits so that a new one can take over in a
// crossfade (see SectionFades); the gains glide to their targets.
//
// Two sample types: float, in place on host-rate samples (each section's
// output rounded to float, the gains float products), and double on
// oversampled buffers. While anything fades or glides, the chain runs sample
// by sample through the circuits' per-sample functions and mixes; from the
// first sample at which everything is settled, it runs each section over the
// rest of the run in turn (one circuit's code and state hot at a time) with
// exactly the products above. The circuits' block and pair functions may
// round differently from their per-sample ones (fused multiply-adds,
// KernelSet.h), so which of them a sample meets is decided by that sample
// alone, never by where the run was cut: the output does not depend on the
// host's block sizes. Without the power amp the preamp's plate-level output
// is scaled down by preampOnlyScale to line level. A non-finite result is
// replaced by 0 and reported, so the owner can restart the channel.
class ChannelChain
{
public:
    explicit ChannelChain(const TriodeModel& triodes) : preamp{{PreampStage(triodes), PreampStage(triodes)}}
    {
        inputGain.jumpTo(1.0);
        outputGain.jumpTo(1.0);
        gate.jumpTo(1.0);
        for (SectionFades* f : {&driveFades, &preampFades, &powerAmpFades})
            for (auto& l : f->level)
                l.jumpTo(1.0);
    }

    // Processes count samples in place; true when a non-finite sample appeared.
    bool process(float* samples, int count, const ChainSettings& settings);
    bool process(double* samples, int count, const ChainSettings& settings);

    // Which of a pair produced a non-finite sample.
    struct PairFaults
    {
        bool a = false, b = false;
    };

    // Left and right chains over the same run: side by side through their
    // circuits' pair functions from the first sample at which both are
    // settled alike, before it one after the other. The same samples as two
    // process calls (to the rounding of the pair functions', KernelSet.h),
    // and the same bits however the run is cut.
    // forms: where the pair functions keep their lanes forms (none: packed
    // afresh in every call).
    static PairFaults processPair(ChannelChain& a, ChannelChain& b, float* xa, float* xb, int count,
                                  const ChainSettings& settings, PairForms* forms = nullptr);
    static PairFaults processPair(ChannelChain& a, ChannelChain& b, double* xa, double* xb, int count,
                                  const ChainSettings& settings, PairForms* forms = nullptr);

    // The chain split at the power amp, for a path whose power amp runs at a
    // lower rate than its drive and preamp, a decimator between the two
    // parts. The front (Input, drive, preamp) writes the power amp's input in
    // place and, into line, the line-level signal that plays while the power
    // amp is out of the chain (the preamp scaled by preampOnlyScale):
    // line = (1 - aP) x + aP q preampOnlyScale and input = (1 - aP) x + aP q,
    // aP the preamp's weight. The back takes both, decimated, and plays
    // aA PA(input) + (1 - aA) line (aA the power amp's weight), Output, the
    // gate and the clamp; line may be null while backNeedsLine() is false.
    // Each part runs sample by sample while any of its own ramps moves, then
    // section by section, so neither depends on where the run was cut.
    void processFront(double* samples, double* line, int count, const ChainSettings& settings);
    bool processBack(double* samples, const double* line, int count, const ChainSettings& settings);
    static void processFrontPair(ChannelChain& a, ChannelChain& b, double* xa, double* xb, double* la,
                                 double* lb, int count, const ChainSettings& settings, PairForms* forms);
    static PairFaults processBackPair(ChannelChain& a, ChannelChain& b, double* xa, double* xb,
                                      const double* la, const double* lb, int count,
                                      const ChainSettings& settings, PairForms* forms);
    bool backNeedsLine() const
    {
        return powerAmpFades.presence.value != 1.0 || powerAmpFades.presence.moving();
    }
    bool frontSteady() const { return !inputGain.moving() && driveFades.steady() && preampFades.steady(); }
    bool backSteady() const
    {
        return !outputGain.moving() && !gate.moving() && gate.value == 1.0 && powerAmpFades.steady();
    }

    // Float runs go through a double scratch in pieces of this many samples.
    static constexpr int scratchSamples = 256;

    bool steady() const
    {
        return !inputGain.moving() && !outputGain.moving() && !gate.moving() && gate.value == 1.0 &&
               driveFades.steady() && preampFades.steady() && powerAmpFades.steady();
    }

    // Every circuit that runs (heard, fading or warming up) holds finite state.
    bool stateIsFinite() const
    {
        const auto check = [](const SectionFades& f, const auto& stages)
        {
            return stages[static_cast<size_t>(f.playing)].stateIsFinite() &&
                   (!f.handover || stages[static_cast<size_t>(f.incoming())].stateIsFinite());
        };
        return check(driveFades, drive) && check(preampFades, preamp) && check(powerAmpFades, powerAmp);
    }

    // After a fault: silent at once, then (the owner having rebuilt the
    // circuits from rest) warm up unheard and fade back in.
    void restartGate(const FadeLengths& fades)
    {
        gate.jumpTo(0.0);
        gate.glideAfter(fades.warmup, 1.0, fades.crossfade);
    }

    DriveStage& playingDrive() { return drive[static_cast<size_t>(driveFades.playing)]; }
    PreampStage& playingPreamp() { return preamp[static_cast<size_t>(preampFades.playing)]; }
    PowerAmpStage& playingPowerAmp() { return powerAmp[static_cast<size_t>(powerAmpFades.playing)]; }
    const DriveStage& playingDrive() const { return drive[static_cast<size_t>(driveFades.playing)]; }
    const PreampStage& playingPreamp() const { return preamp[static_cast<size_t>(preampFades.playing)]; }
    const PowerAmpStage& playingPowerAmp() const
    {
        return powerAmp[static_cast<size_t>(powerAmpFades.playing)];
    }

    std::array<DriveStage, 2> drive;
    std::array<PreampStage, 2> preamp;
    std::array<PowerAmpStage, 2> powerAmp;
    SectionFades driveFades, preampFades, powerAmpFades;
    LinearRamp inputGain, outputGain;
    LinearRamp gate; // 1 heard; 0 while the channel restarts after a fault

private:
    template <typename Path>
    bool runSteady(typename Path::Sample* samples, int count, const ChainSettings& s);
    template <typename Path>
    static PairFaults runSteadyPair(ChannelChain& a, ChannelChain& b, typename Path::Sample* xa,
                                    typename Path::Sample* xb, int count, const ChainSettings& s,
                                    PairForms* forms);
    template <typename Path>
    static PairFaults processPairOf(ChannelChain& a, ChannelChain& b, typename Path::Sample* xa,
                                    typename Path::Sample* xb, int count, const ChainSettings& s,
                                    PairForms* forms);
    template <typename Path>
    bool processOf(typename Path::Sample* samples, int count, const ChainSettings& s);
    // Sample by sample until the chain is steady at the start of a sample;
    // returns how many samples it ran and ORs a non-finite result into nonFinite.
    template <typename Path>
    int runFading(typename Path::Sample* samples, int count, const ChainSettings& s, bool& nonFinite);
    int runFrontFading(double* samples, double* line, int count, const ChainSettings& s);
    void runFrontSteady(double* samples, double* line, int count, const ChainSettings& s);
    int runBackFading(double* samples, const double* line, int count, const ChainSettings& s,
                      bool& nonFinite);
    bool runBackSteady(double* samples, const double* line, int count, const ChainSettings& s);

    std::array<double, scratchSamples> scratch{};
};
