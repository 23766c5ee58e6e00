#include "FirDecimator.h"

#include "DirectHead.h"
#include "KaiserWindow.h"
#include "MPTransform.h"
#include "ResamplerDesign.h"

#include <algorithm>
#include <cmath>
#include <cstring>

FirDecimatorDesign designFirDecimator(std::uint64_t inputRate, std::uint64_t down, std::uint64_t hostRate,
                                      const FilterSpec& spec)
{
    const double pi = 3.14159265358979323846;
    down = std::max<std::uint64_t>(down, 1);
    const double highRate = static_cast<double>(inputRate);
    const double hostNyquist = 0.5 * static_cast<double>(hostRate);
    // The host band's edge as the resamplers pass it, and the lower rate's Nyquist frequency.
    const double pass = (spec.cutoffFraction() - 0.5 * spec.transitionFraction()) * hostNyquist;
    const double stop = 0.5 * highRate / static_cast<double>(down);
    const double cutoff = 0.5 * (pass + stop);
    const double deltaOmega = 2.0 * pi * (stop - pass) / highRate;
    const KaiserParameters kaiser = kaiserParameters(-spec.attenuation, deltaOmega);
    const std::size_t total = std::max<std::size_t>(kaiser.length, 2);

    std::vector<double> h = kaiserLowPass(total, 2.0 * cutoff / highRate, kaiser.beta);
    // A short filter with a deep stopband has a slowly decaying cepstrum: the
    // minimum-phase transform must be far longer than the filter, or the
    // folded cepstrum aliases into a droop of the passband (0.26 dB at 22 kHz
    // for 44 taps in 512 points; none in 65536).
    if (spec.minimumPhase)
        makeMinimumPhase(h, std::max<std::uint64_t>(minimumPhaseFftSize(total, spec.fftOversize), 65536));

    FirDecimatorDesign design;
    design.down = down;
    design.reversedTaps.assign(h.rbegin(), h.rend());
    std::size_t peak = 0;
    for (std::size_t i = 1; i < total; ++i)
        if (std::fabs(h[i]) > std::fabs(h[peak]))
            peak = i;
    design.delay = static_cast<double>(peak);
    if (peak > 0 && peak + 1 < total)
    {
        const double a = h[peak - 1], b = h[peak], c = h[peak + 1];
        const double curvature = a - 2.0 * b + c;
        if (curvature != 0.0)
            design.delay += 0.5 * (a - c) / curvature;
    }
    return design;
}

void FirDecimator::prepare(const FirDecimatorDesign& design, int channels, int maxInput)
{
    factor = design.down;
    // Zero taps ahead of the oldest (a multiple of 16 in all): the dot
    // product's sixteen sums then have no scalar tail, whose chain of
    // dependent additions cost as much as the rest for 44 taps.
    const std::size_t n = design.reversedTaps.size();
    const std::size_t padded = (n + 15) / 16 * 16;
    taps.assignZero(padded);
    std::copy(design.reversedTaps.begin(), design.reversedTaps.end(), taps.data() + (padded - n));
    history.resize(static_cast<std::size_t>(std::max(channels, 1)));
    for (auto& h : history)
    {
        h.resize(taps.size() - 1 + static_cast<std::size_t>(std::max(maxInput, 0)));
        std::fill(h.data(), h.data() + h.size(), 0.0);
    }
}

double FirDecimator::centroid() const
{
    // taps holds h reversed: h[n] = taps[N - 1 - n].
    const std::size_t n = taps.size();
    double moment = 0.0, sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        moment += static_cast<double>(n - 1 - i) * taps[i];
        sum += taps[i];
    }
    return sum != 0.0 ? moment / sum : 0.0;
}

void FirDecimator::clear()
{
    for (auto& h : history)
        std::fill(h.data(), h.data() + h.size(), 0.0);
}

void FirDecimator::clear(int channel)
{
    AlignedBuffer<double>& h = history[static_cast<std::size_t>(channel)];
    std::fill(h.data(), h.data() + h.size(), 0.0);
}

void FirDecimator::process(int channel, const double* input, int count, double* output)
{
    if (count <= 0)
        return;
    AlignedBuffer<double>& h = history[static_cast<std::size_t>(channel)];
    const std::size_t kept = taps.size() - 1;
    const auto n = static_cast<std::size_t>(count);
    std::memcpy(h.data() + kept, input, n * sizeof(double));
    if (output != nullptr)
    {
        // Output k ends at input k D + D - 1: its window starts D - 1 + k D
        // samples into the buffer, less the kept history.
        const std::size_t outputs = n / factor;
        for (std::size_t k = 0; k < outputs; ++k)
            output[k] = dot(taps.data(), h.data() + k * factor + factor - 1, taps.size());
    }
    std::memmove(h.data(), h.data() + n, kept * sizeof(double));
}
