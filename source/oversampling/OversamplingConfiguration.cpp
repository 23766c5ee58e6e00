#include "OversamplingConfiguration.h"

#include "ResamplerDesign.h"

#include <algorithm>
#include <cmath>

namespace
{
// sum n h[n] / sum h[n] over a design's taps (branch j holds h[j + k B]): its
// delay at low frequencies, in samples of its higher rate.
double centroid(const ResamplerDesign& design)
{
    const auto branches = static_cast<std::uint64_t>(design.branches.size());
    double moment = 0.0, sum = 0.0;
    for (std::uint64_t j = 0; j < branches; ++j)
    {
        const AlignedBuffer<double>& taps = design.branches[j].taps;
        for (std::uint64_t k = 0; k < taps.size(); ++k)
        {
            moment += static_cast<double>(j + k * branches) * taps[k];
            sum += taps[k];
        }
    }
    return sum != 0.0 ? moment / sum : 0.0;
}
} // namespace

std::unique_ptr<OversamplingConfiguration>
buildOversamplingConfiguration(const FilterSpec& spec, int factor, std::uint64_t hostRate,
                               std::uint64_t blockSize, const DesignCancel& cancel, int division)
{
    if (factor > 1)
        if (const char* problem = designProblem(spec, static_cast<double>(hostRate)))
            throw DesignRefused(problem);
    auto c = std::make_unique<OversamplingConfiguration>();
    c->factor = std::max(factor, 1);
    c->hostRate = hostRate;
    c->blockSize = std::max<std::uint64_t>(blockSize, 1);
    c->division = usableDivision(c->factor, division);
    if (c->factor == 1)
        return c;

    const auto l = static_cast<std::uint64_t>(c->factor);
    cancel.check();
    designResampler(c->upsampler.design, hostRate, l, 1, spec);
    cancel.check();
    c->upsampler.inputRate = c->upsampler.design.inputRate;
    c->upsampler.outputRate = c->upsampler.design.outputRate;
    c->upsampler.prepare(2, c->blockSize);

    const auto d = static_cast<std::uint64_t>(c->division);
    const std::uint64_t stageBlock = c->upsampler.outputBlockSize;
    cancel.check();
    designResampler(c->downsampler.design, c->upsampler.outputRate / d, 1, l / d, spec);
    cancel.check();
    c->downsampler.inputRate = c->downsampler.design.inputRate;
    c->downsampler.outputRate = c->downsampler.design.outputRate;
    c->downsampler.prepare(c->upsampler.numChannels, stageBlock / d);

    // The upsampler's delay in host samples is taken to equal the downsampler's.
    std::uint64_t delay = c->downsampler.design.latency;
    if (d > 1)
    {
        ResamplerDesign undivided;
        cancel.check();
        designResampler(undivided, c->upsampler.outputRate, 1, l, spec);
        delay = undivided.latency;
        cancel.check();
        c->middle.prepare(designFirDecimator(c->upsampler.outputRate, d, hostRate, spec), 4,
                          static_cast<int>(stageBlock));
        for (size_t ch = 0; ch < 2; ++ch)
        {
            c->line[ch].assignZero(stageBlock);
            c->powerAmpInput[ch].assignZero(stageBlock / d);
            c->lowLine[ch].assignZero(stageBlock / d);
            c->powerAmpInputs[ch] = c->powerAmpInput[ch].data();
        }
    }
    c->latencySamples = static_cast<int>(2 * delay);

    // Delays at low frequencies add: the centroids of the three filters, each
    // in host samples.
    c->filterDelay = centroid(c->upsampler.design) / static_cast<double>(l) +
                     centroid(c->downsampler.design) * static_cast<double>(d) / static_cast<double>(l);
    // The decimator's output k is its filter at input k D + D - 1, which the
    // power amp takes as the k-th sample of its rate (time k D): D - 1 input
    // samples early.
    if (d > 1)
        c->filterDelay += (c->middle.centroid() - static_cast<double>(d - 1)) / static_cast<double>(l);
    if (usableDivision(c->factor, 4) > 1)
    {
        const double shortBy = static_cast<double>(c->latencySamples) - c->filterDelay;
        c->alignSamples = std::max(0, static_cast<int>(std::floor(shortBy * static_cast<double>(l) + 0.5)));
        for (size_t ch = 0; ch < 2; ++ch)
        {
            c->aligned[ch].assignZero(stageBlock + static_cast<std::uint64_t>(c->alignSamples));
            c->alignedStreams[ch] = c->aligned[ch].data();
        }
    }
    return c;
}

int usableDivision(int factor, int division)
{
    if (factor < 8)
        return 1;
    // A quarter needs a multiple of 8: by a quarter of 12x the downsampler by
    // 3 is late by 0.1 host samples, more than the alignment can take back.
    if (division >= 4 && factor % 8 == 0)
        return 4;
    return division >= 2 && factor % 2 == 0 ? 2 : 1;
}
