/*
 * Carries one piece of host audio through the channel chains in three calls that must come in
 * order: beginPiece fills a work area, runSegment processes stretches of it in place, endPiece
 * writes the result out. A null configuration keeps the audio at host rate in hostWork; otherwise
 * the chains run on the oversampled buffers. All three calls test configuration, so it must not
 * change within a piece.
 */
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

// offset and count are in host samples; with a factor of 4, offset 32 and count 16 become 64
// samples from 128. A fault, once raised, stays raised through later finite segments.
bool ProcessingPath::runSegment(int channels, int offset, int count)
{
    bool nonFinite;
    if (configuration == nullptr)
    {
        float* a = hostWork[0].data() + offset;
        float* b = hostWork[1].data() + offset;
        nonFinite = channels == 2 ? ChannelChain::processPair(chains[0], chains[1], a, b, count, settings)
                                  : chains[0].process(a, count, settings);
    }
    else
    {
        const int l = configuration->factor;
        const auto start = static_cast<std::ptrdiff_t>(offset) * l;
        nonFinite = channels == 2 ? ChannelChain::processPair(chains[0], chains[1], oversampled[0] + start,
                                                              oversampled[1] + start, count * l, settings)
                                  : chains[0].process(oversampled[0] + start, count * l, settings);
    }
    // A pair reports for both; restarting both is the safe answer.
    for (int c = 0; c < channels; ++c)
        fault[static_cast<size_t>(c)] = fault[static_cast<size_t>(c)] || nonFinite;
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
