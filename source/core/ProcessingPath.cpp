#include "ProcessingPath.h"

#include "oversampling/OversamplingController.h"

#include <algorithm>

void ProcessingPath::beginPiece(const float* const* input, int channels, int count)
{
    if (configuration == nullptr)
    {
        for (int c = 0; c < channels; ++c)
            std::copy(input[c], input[c] + count, hostWork[static_cast<size_t>(c)].data());
        return;
    }
    oversampled = upsampleBlock(configuration->upsampler, input, count, channels);
}

bool ProcessingPath::runSegment(int channel, int offset, int count)
{
    const auto c = static_cast<size_t>(channel);
    bool nonFinite;
    if (configuration == nullptr)
        nonFinite = chains[c].process(hostWork[c].data() + offset, count, settings);
    else
    {
        const int l = configuration->factor;
        nonFinite =
            chains[c].process(oversampled[c] + static_cast<std::ptrdiff_t>(offset) * l, count * l, settings);
    }
    fault[c] = fault[c] || nonFinite;
    return nonFinite;
}

void ProcessingPath::endPiece(float* const* output, int channels, int count)
{
    if (configuration == nullptr)
    {
        for (int c = 0; c < channels; ++c)
            std::copy(hostWork[static_cast<size_t>(c)].data(),
                      hostWork[static_cast<size_t>(c)].data() + count, output[c]);
        return;
    }
    const int l = configuration->factor;
    downsampleBlock(configuration->downsampler, oversampled, count * l, output, count, channels);
}
