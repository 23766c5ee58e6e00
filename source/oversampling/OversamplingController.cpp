#include "OversamplingController.h"

#include <algorithm>

bool configureOversampling(const FilterSpec&, PolyphaseResampler& upsampler, PolyphaseResampler& downsampler,
                           int factor, double sampleRate, int blockSize, bool force, double& stageSampleRate,
                           int& latencySamples)
{
    (void)factor;
    if (upsampler.blockSize < blockSize)
    {
        upsampler.prepare(2, blockSize);
        downsampler.prepare(2, blockSize);
    }
    if (stageSampleRate == sampleRate && !force)
        return false;
    stageSampleRate = sampleRate;
    latencySamples = 0;
    return true;
}

double* const* upsampleBlock(PolyphaseResampler& upsampler, const float* const* host, int count, int numChannels)
{
    const int n = numChannels == 0 ? upsampler.numChannels : numChannels;
    for (int c = 0; c < n; ++c)
    {
        auto& out = upsampler.outputs[static_cast<size_t>(c)];
        std::fill(out.begin(), out.end(), 0.0);
        std::copy(host[c], host[c] + count, out.begin());
    }
    return upsampler.outputPointers.data();
}

void downsampleBlock(PolyphaseResampler& downsampler, const double* const* input, int, float* const* host,
                     int outCount, int numChannels)
{
    const int n = numChannels == 0 ? downsampler.numChannels : numChannels;
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < outCount; ++i)
            host[c][i] = static_cast<float>(input[c][i]);
}
