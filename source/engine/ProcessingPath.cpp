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

namespace
{
// Runs one chain over a, or two side by side over a and b, marking each chain
// that produced a non-finite sample.
template <typename Sample>
void runChains(std::array<ChannelChain, 2>& chains, PairForms& forms, std::array<bool, 2>& fault,
               int channels, Sample* a, Sample* b, int count, const ChainSettings& settings)
{
    if (channels == 2)
    {
        const auto faults = ChannelChain::processPair(chains[0], chains[1], a, b, count, settings, &forms);
        fault[0] = fault[0] || faults.a;
        fault[1] = fault[1] || faults.b;
    }
    else
        fault[0] = chains[0].process(a, count, settings) || fault[0];
}
} // namespace

void ProcessingPath::runSegment(int channels, int offset, int count, PairForms& forms)
{
    const bool two = channels == 2;
    if (configuration == nullptr)
        runChains(chains, forms, fault, channels, hostWork[0].data() + offset,
                  two ? hostWork[1].data() + offset : nullptr, count, settings);
    else
    {
        const auto start = static_cast<std::ptrdiff_t>(offset) * configuration->factor;
        runChains(chains, forms, fault, channels, oversampled[0] + start,
                  two ? oversampled[1] + start : nullptr, count * configuration->factor, settings);
    }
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
