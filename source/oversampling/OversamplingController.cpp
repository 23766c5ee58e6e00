/*
 * Keeps a resampler pair, the stage rate and the latency in step, and converts blocks between the
 * host's float channels and the pair's double channels. Configuration tries the cheap outcomes
 * first: host rate, then the existing design with perhaps larger buffers, then a full redesign.
 * The caller's stageSampleRate doubles as state, since the pair counts as active only while that
 * value equals the upsampler's output rate; falling back to the host rate therefore leaves the
 * resamplers in place but out of use. Configure first, ask for the factor in use, then upsample
 * and downsample each block.
 */
#include "OversamplingController.h"

#include "ResamplerDesign.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace
{
// Falls back to the host rate; true if that changes the stage rate (or force).
bool runAtHostRate(double sampleRate, bool force, double& stageSampleRate, int& latencySamples)
{
    // Compared before the assignment below, because stageSampleRate carries the old rate in and
    // the new one out.
    const bool changed = force || stageSampleRate != sampleRate;
    stageSampleRate = sampleRate;
    latencySamples = 0;
    return changed;
}
} // namespace

bool configureOversampling(const FilterSpec& spec, PolyphaseResampler& upsampler,
                           PolyphaseResampler& downsampler, int factor, double sampleRate, int blockSize,
                           bool force, double& stageSampleRate, int& latencySamples)
{
    if (factor <= 1)
    {
        if (stageSampleRate == sampleRate && !force)
            return false;
        stageSampleRate = sampleRate;
        if (latencySamples != 0)
            latencySamples = 0;
        return true;
    }

    if (designProblem(spec, sampleRate) != nullptr)
        return runAtHostRate(sampleRate, force, stageSampleRate, latencySamples);

    const auto l = static_cast<std::uint64_t>(factor);
    const auto size = static_cast<std::uint64_t>(std::max(blockSize, 1));

    // At 48000 Hz and factor 4 this needs a stage rate of 192000; after a fallback it is 48000, so
    // the test fails and the redesign is tried again. The spec is not compared, so a caller that
    // changes it must pass force.
    if (static_cast<double>(upsampler.inputRate) == sampleRate && upsampler.design.up == l &&
        static_cast<double>(upsampler.outputRate) == stageSampleRate && !force)
    {
        // Buffers only grow here: a smaller block keeps the larger preparation, and the result is
        // false because the stage rate stays the same.
        if (size > upsampler.blockSize)
        {
            // Each prepare leaves its resampler unchanged if it throws; should the
            // downsampler fail after the upsampler grew, the pair no longer
            // matches and the chain drops to the host rate until a redesign.
            try
            {
                upsampler.prepare(2, size);
                downsampler.prepare(upsampler.numChannels, upsampler.outputBlockSize);
            }
            catch (const std::bad_alloc&)
            {
                return runAtHostRate(sampleRate, true, stageSampleRate, latencySamples);
            }
        }
        return false;
    }

    try
    {
        PolyphaseResampler up;
        designResampler(up.design, static_cast<std::uint64_t>(sampleRate), l, 1, spec);
        up.inputRate = up.design.inputRate;
        up.outputRate = up.design.outputRate;
        up.prepare(2, size);

        PolyphaseResampler down;
        designResampler(down.design, up.outputRate, 1, l, spec);
        down.inputRate = down.design.inputRate;
        down.outputRate = down.design.outputRate;
        down.prepare(up.numChannels, up.outputBlockSize);

        // Both local resamplers are complete by now, so an allocation failure above leaves the
        // caller's pair as it was. After the swaps the locals hold the old pair and release it at
        // the end of the scope.
        std::swap(upsampler, up);
        std::swap(downsampler, down);
    }
    catch (const std::bad_alloc&)
    {
        // The previous configuration still serves if it is oversampled, at this
        // host rate, and prepared for a block this long.
        const bool previousFits = oversamplingFactorInUse(upsampler, sampleRate, stageSampleRate) > 1 &&
                                  static_cast<double>(upsampler.inputRate) == sampleRate &&
                                  upsampler.blockSize >= size;
        // The factor that keeps running may differ from the requested one: a failed change from 4
        // to 8 stays at 4 and returns false.
        if (previousFits)
            return false;
        return runAtHostRate(sampleRate, force, stageSampleRate, latencySamples);
    }

    // Read after the swap, so this is the new downsampler's delay; 30 samples there report as 60.
    const int latency = static_cast<int>(2 * downsampler.design.latency);
    stageSampleRate = static_cast<double>(upsampler.outputRate);
    if (latencySamples != latency)
        latencySamples = latency;
    return true;
}

int oversamplingFactorInUse(const PolyphaseResampler& upsampler, double sampleRate, double stageSampleRate)
{
    const bool prepared = upsampler.numChannels > 0 && upsampler.design.up > 1 && upsampler.outputRate != 0;
    // Exact comparison of doubles works here because configureOversampling assigns stageSampleRate
    // from this same outputRate.
    if (!prepared || stageSampleRate == sampleRate ||
        static_cast<double>(upsampler.outputRate) != stageSampleRate)
        return 1;
    return static_cast<int>(upsampler.design.up);
}

double* const* upsampleBlock(PolyphaseResampler& upsampler, const float* const* host, int count,
                             int numChannels)
{
    const std::uint64_t channels = numChannels <= 0
                                       ? upsampler.numChannels
                                       : std::min<std::uint64_t>(numChannels, upsampler.numChannels);
    // A negative count becomes 0 before the unsigned conversion, which would otherwise wrap it to
    // a huge value. Samples beyond the prepared block are not read.
    const std::uint64_t n =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(count, 0)), upsampler.blockSize);
    for (std::uint64_t c = 0; c < channels; ++c)
    {
        double* staging = upsampler.inputs[c].data();
        for (std::uint64_t i = 0; i < n; ++i)
            staging[i] = static_cast<double>(host[c][i]);
        upsampler.process(c, staging, n);
    }
    return upsampler.outputs.data();
}

void downsampleBlock(PolyphaseResampler& downsampler, const double* const* input, int inCount,
                     float* const* host, int outCount, int numChannels)
{
    // Host channels beyond this limit are not written at all, not even with silence.
    const std::uint64_t channels = numChannels <= 0
                                       ? downsampler.numChannels
                                       : std::min<std::uint64_t>(numChannels, downsampler.numChannels);
    const std::uint64_t wanted = static_cast<std::uint64_t>(std::max(outCount, 0));
    for (std::uint64_t c = 0; c < channels; ++c)
    {
        const double* out =
            downsampler.process(c, input[c], static_cast<std::uint64_t>(std::max(inCount, 0)));
        // With 64 samples wanted and 48 produced, 48 are copied and the last 16 are zeroed; any
        // surplus output is not copied.
        const std::uint64_t n = std::min(wanted, downsampler.producedCount(c));
        for (std::uint64_t i = 0; i < n; ++i)
            host[c][i] = static_cast<float>(out[i]);
        // Only if the host block outgrew the prepared one (after a failed
        // re-prepare) or inCount fell short: silence rather than stale samples.
        for (std::uint64_t i = n; i < wanted; ++i)
            host[c][i] = 0.0f;
    }
}
