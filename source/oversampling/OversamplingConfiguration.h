#pragma once

#include "DesignRefusal.h"
#include "FilterDesignSettings.h"
#include "PolyphaseResampler.h"

#include "worker/DesignCancel.h"

#include <cstdint>
#include <memory>

// Everything one oversampling factor needs at one host rate: the upsampler
// (host rate r -> r L) and the downsampler (r L -> r), both designed and
// prepared for two channels and host pieces of up to blockSize samples, and
// the delay they add. Designing plans FFTs and allocates, so a configuration
// is built whole, away from the audio thread, and handed over complete;
// running it allocates nothing. Factor 1 holds no resamplers and adds no delay.
struct OversamplingConfiguration
{
    int factor = 1;
    std::uint64_t hostRate = 0;  // Hz
    std::uint64_t blockSize = 0; // host samples per piece
    int latencySamples = 0;      // host samples: twice the downsampler's delay
    PolyphaseResampler upsampler;
    PolyphaseResampler downsampler;

    double stageRate() const { return static_cast<double>(hostRate) * factor; }
    bool matches(int f, std::uint64_t rate, std::uint64_t block) const
    {
        return factor == f && hostRate == rate && blockSize == block;
    }
};

// Designs and prepares a configuration. Throws DesignRefused (DesignRefusal.h)
// for a factor above 1 at a host rate, or with a spec, that designProblem
// refuses, and std::bad_alloc when memory runs out; nothing is left
// half-built either way. Factor 1 designs nothing and is never refused.
// Between its steps (a few milliseconds each) it checks cancel and gives up
// with DesignCancelled once that is requested.
std::unique_ptr<OversamplingConfiguration> buildOversamplingConfiguration(const FilterSpec& spec, int factor,
                                                                          std::uint64_t hostRate,
                                                                          std::uint64_t blockSize,
                                                                          const DesignCancel& cancel = {});
