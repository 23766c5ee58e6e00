#include "OversamplingConfiguration.h"

#include "ResamplerDesign.h"

#include <algorithm>

std::unique_ptr<OversamplingConfiguration> buildOversamplingConfiguration(const FilterSpec& spec, int factor,
                                                                          std::uint64_t hostRate,
                                                                          std::uint64_t blockSize,
                                                                          const DesignCancel& cancel)
{
    if (factor > 1)
        if (const char* problem = designProblem(spec, static_cast<double>(hostRate)))
            throw DesignRefused(problem);
    auto c = std::make_unique<OversamplingConfiguration>();
    c->factor = std::max(factor, 1);
    c->hostRate = hostRate;
    c->blockSize = std::max<std::uint64_t>(blockSize, 1);
    if (c->factor == 1)
        return c;

    const auto l = static_cast<std::uint64_t>(c->factor);
    cancel.check();
    designResampler(c->upsampler.design, hostRate, l, 1, spec);
    cancel.check();
    c->upsampler.inputRate = c->upsampler.design.inputRate;
    c->upsampler.outputRate = c->upsampler.design.outputRate;
    c->upsampler.prepare(2, c->blockSize);

    cancel.check();
    designResampler(c->downsampler.design, c->upsampler.outputRate, 1, l, spec);
    cancel.check();
    c->downsampler.inputRate = c->downsampler.design.inputRate;
    c->downsampler.outputRate = c->downsampler.design.outputRate;
    c->downsampler.prepare(c->upsampler.numChannels, c->upsampler.outputBlockSize);

    // The upsampler's delay in host samples is taken to equal the downsampler's.
    c->latencySamples = static_cast<int>(2 * c->downsampler.design.latency);
    return c;
}
