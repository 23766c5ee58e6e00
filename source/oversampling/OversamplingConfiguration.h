#pragma once

#include "AlignedBuffer.h"
#include "DesignRefusal.h"
#include "FilterDesignSettings.h"
#include "FirDecimator.h"
#include "PolyphaseResampler.h"

#include "worker/DesignCancel.h"

#include <array>
#include <cstdint>
#include <memory>

// Everything one oversampling factor needs at one host rate: the upsampler
// (host rate r -> r L) and the downsampler (r L -> r), both designed and
// prepared for two channels and host pieces of up to blockSize samples, and
// the delay they add. Designing plans FFTs and allocates, so a configuration
// is built whole, away from the audio thread, and handed over complete;
// running it allocates nothing. Factor 1 holds no resamplers and adds no delay.
//
// With a division D above 1 the power amp runs at r L / D: a decimator by D
// (FirDecimator) sits between the preamp and the power amp, for the power
// amp's input and for the line-level signal that plays while the power amp
// is out of the chain, and the downsampler takes r L / D back to r.
//
// The delay declared is that of the undivided factor, and at the factors
// that can be divided every division is brought to it: the stage-rate input
// is delayed by the whole stage samples that bring the filters' delay at low
// frequencies (the centroid of their impulse responses, ~7.4 host samples at
// 8x undivided, ~8.0 divided by 4, for a declared 8) nearest to the declared
// one, from below. A change of division is then no change of delay, for the
// host nor in the crossfade between the two.
struct OversamplingConfiguration
{
    int factor = 1;
    int division = 1;            // the power amp's rate is the stage rate / division
    std::uint64_t hostRate = 0;  // Hz
    std::uint64_t blockSize = 0; // host samples per piece
    int latencySamples = 0;      // host samples: twice the undivided downsampler's delay
    PolyphaseResampler upsampler;
    PolyphaseResampler downsampler; // from the power amp's rate to the host rate

    // Between the rates (division above 1): streams 0, 1 the power amp's
    // input of the two channels, 2, 3 their line-level signal; the line
    // signals at the stage rate as the chains write them; both decimated.
    FirDecimator middle;
    std::array<AlignedBuffer<double>, 2> line;
    std::array<AlignedBuffer<double>, 2> powerAmpInput;
    std::array<AlignedBuffer<double>, 2> lowLine;
    std::array<double*, 2> powerAmpInputs{};

    // The stage-rate delay (samples) and, per channel, its line: the last
    // alignSamples upsampled samples, then room for a piece.
    int alignSamples = 0;
    std::array<AlignedBuffer<double>, 2> aligned;
    std::array<double*, 2> alignedStreams{};
    double filterDelay = 0.0; // host samples, the resamplers' and decimator's, before the alignment

    double stageRate() const { return static_cast<double>(hostRate) * factor; }
    double powerAmpRate() const { return stageRate() / division; }
    bool matches(int f, std::uint64_t rate, std::uint64_t block, int d = 1) const
    {
        return factor == f && hostRate == rate && blockSize == block && division == d;
    }
};

// The power amp's division for a factor: none below 8, where the power amp's
// rate would fall under 4x; otherwise the one asked for (1, 2 or 4) where it
// divides the factor, a quarter only of multiples of 8.
int usableDivision(int factor, int division);

// Designs and prepares a configuration. Throws DesignRefused (DesignRefusal.h)
// for a factor above 1 at a host rate, or with a spec, that designProblem
// refuses, and std::bad_alloc when memory runs out; nothing is left
// half-built either way. Factor 1 designs nothing and is never refused.
// Between its steps (a few milliseconds each) it checks cancel and gives up
// with DesignCancelled once that is requested.
// division: the power amp's, cut to what usableDivision allows.
std::unique_ptr<OversamplingConfiguration>
buildOversamplingConfiguration(const FilterSpec& spec, int factor, std::uint64_t hostRate,
                               std::uint64_t blockSize, const DesignCancel& cancel = {}, int division = 1);
