#include "ResamplerDesign.h"

#include "DesignRefusal.h"
#include "KaiserWindow.h"
#include "MPTransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

std::uint64_t nextPowerOfTwo(std::uint64_t x)
{
    std::uint64_t p = 1;
    while (p < x)
        p <<= 1;
    return p;
}

std::uint64_t minimumPhaseFftSize(std::uint64_t taps, std::uint64_t fftOversize)
{
    return std::max<std::uint64_t>(nextPowerOfTwo(taps * std::max<std::uint64_t>(fftOversize, 1)), 2);
}

void designResampler(ResamplerDesign& design, std::uint64_t inputRate, std::uint64_t up, std::uint64_t down,
                     const FilterSpec& spec)
{
    const double pi = 3.14159265358979323846;
    up = std::max<std::uint64_t>(up, 1);
    down = std::max<std::uint64_t>(down, 1);

    // The band edges follow the lower of the two rates.
    const double lowerRate =
        static_cast<double>(inputRate) * static_cast<double>(std::min(up, down)) / static_cast<double>(down);
    if (const char* problem = designProblem(spec, lowerRate))
        throw DesignRefused(problem);
    const double lowerNyquist = 0.5 * lowerRate;
    const double transitionWidth = spec.transitionFraction() * lowerNyquist; // Hz
    const double cutoff = spec.cutoffFraction() * lowerNyquist;              // Hz

    ResamplerDesign fresh;
    fresh.inputRate = inputRate;
    fresh.up = up;
    fresh.down = down;
    fresh.outputRate = inputRate * up / down;
    fresh.minimumPhase = spec.minimumPhase;
    fresh.kind = up == 1 ? ResamplerKind::Decimator : ResamplerKind::Interpolator;

    // Kaiser length and shape at the high rate (the one being decimated when L = 1).
    const double highRate = static_cast<double>(inputRate * up);
    const double deltaOmega = 2.0 * pi * transitionWidth / highRate;
    const KaiserParameters kaiser = kaiserParameters(-spec.attenuation, deltaOmega);
    const std::uint64_t total = up * nextPowerOfTwo(kaiser.length / up);

    std::vector<double> h = kaiserLowPass(total, 2.0 * cutoff / highRate, kaiser.beta);
    if (spec.minimumPhase)
        makeMinimumPhase(h, minimumPhaseFftSize(total, spec.fftOversize));

    if (fresh.kind != ResamplerKind::Decimator)
        for (double& v : h)
            v *= static_cast<double>(up);

    // Polyphase split. T is a multiple of L, so interpolator branches are
    // equal; a decimator by an M that does not divide T gets its shorter
    // branches zero-padded, so that every branch has the same partition count.
    const std::uint64_t branchCount = fresh.kind == ResamplerKind::Decimator ? down : up;
    const std::uint64_t perBranch = (total + branchCount - 1) / branchCount;
    fresh.branches.resize(branchCount);
    for (std::uint64_t j = 0; j < branchCount; ++j)
    {
        AlignedBuffer<double>& taps = fresh.branches[j].taps;
        taps.assignZero(perBranch);
        for (std::uint64_t k = 0; j + k * branchCount < total; ++k)
            taps[k] = h[j + k * branchCount];
    }

    std::uint64_t peak = 0;
    for (std::uint64_t i = 1; i < total; ++i)
        if (std::fabs(h[i]) > std::fabs(h[peak]))
            peak = i;
    fresh.latency = peak / down;

    design = std::move(fresh);
}
