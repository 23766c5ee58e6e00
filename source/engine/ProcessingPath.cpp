/*
 * Carries one piece of samples through the chains in place. Without a configuration, beginPiece
 * copies the host samples into hostWork; with one, it upsamples them and leaves oversampled
 * pointing at the result. Each runSegment call works on its own window of that buffer, and a
 * division moves the signal on into powerAmpInput at the lower rate. endPiece finds the result by
 * the same tests, so configuration, channels and count have to stay the same from beginPiece to
 * endPiece.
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
    // The chains read the stream p samples late: with p = 3 and n = 8 they work on the 3 samples
    // kept from the last piece and the first 5 new ones. The buffer therefore holds n + p samples,
    // and the last p wait for endPiece.
    if (const int p = configuration->alignSamples; p > 0)
    {
        // Behind the samples the last piece left (endPiece).
        const auto n = static_cast<size_t>(count) * static_cast<size_t>(configuration->factor);
        for (int c = 0; c < channels; ++c)
            std::copy(oversampled[c], oversampled[c] + n,
                      configuration->alignedStreams[static_cast<size_t>(c)] + p);
        oversampled = configuration->alignedStreams.data();
    }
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
        // A mark stays set across segments. The mono branch calls process before it looks at the
        // old mark, because || in the other order would skip the audio once a fault was marked.
        fault[0] = fault[0] || faults.a;
        fault[1] = fault[1] || faults.b;
    }
    else
        fault[0] = chains[0].process(a, count, settings) || fault[0];
}
} // namespace

void ProcessingPath::restartChannel(int set)
{
    // Streams 0 and 1 of the decimator carry the main signals, 2 and 3 the line-level ones, so
    // restarting chain 1 clears streams 1 and 3.
    if (configuration != nullptr && configuration->division > 1)
        for (int stream : {set, set + 2})
            configuration->middle.clear(stream);
}

// Front at the stage rate, both signals decimated (the line-level one's
// outputs only where the back plays it; its history always moves), back at
// the power amp's rate.
void ProcessingPath::runDivided(int channels, int offset, int count, PairForms& forms)
{
    OversamplingConfiguration& c = *configuration;
    const int l = c.factor;
    const int d = c.division;
    const int n = count * l;
    const auto start = static_cast<std::ptrdiff_t>(offset) * l;
    // Offset 16 at factor 4 with division 2 starts at 64 in the stage-rate buffers and at 32 in
    // the decimated ones. Both start and n must be multiples of d, since the integer divisions
    // here and for m would otherwise drop a remainder.
    const std::ptrdiff_t low = start / d;
    std::array<double*, 2> x{}, line{}, input{}, lowLine{};
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto k = static_cast<size_t>(ch);
        x[k] = oversampled[ch] + start;
        line[k] = c.line[k].data() + start;
        input[k] = c.powerAmpInput[k].data() + low;
        lowLine[k] = c.lowLine[k].data() + low;
    }
    if (channels == 2)
        ChannelChain::processFrontPair(chains[0], chains[1], x[0], x[1], line[0], line[1], n, settings,
                                       &forms);
    else
        chains[0].processFront(x[0], line[0], n, settings);
    std::array<const double*, 2> heardLine{};
    for (int ch = 0; ch < channels; ++ch)
    {
        const auto k = static_cast<size_t>(ch);
        c.middle.process(ch, x[k], n, input[k]);
        const bool needed = chains[k].backNeedsLine();
        c.middle.process(ch + 2, line[k], n, needed ? lowLine[k] : nullptr);
        heardLine[k] = needed ? lowLine[k] : nullptr;
    }
    const int m = n / d;
    // The back works in place on powerAmpInput, where endPiece picks up the result.
    if (channels == 2)
    {
        const auto faults = ChannelChain::processBackPair(chains[0], chains[1], input[0], input[1],
                                                          heardLine[0], heardLine[1], m, settings, &forms);
        fault[0] = fault[0] || faults.a;
        fault[1] = fault[1] || faults.b;
    }
    else
        fault[0] = chains[0].processBack(input[0], heardLine[0], m, settings) || fault[0];
}

void ProcessingPath::runSegment(int channels, int offset, int count, PairForms& forms)
{
    const bool two = channels == 2;
    if (configuration != nullptr && configuration->division > 1)
        runDivided(channels, offset, count, forms);
    else if (configuration == nullptr)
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
    if (configuration->division > 1)
        downsampleBlock(configuration->downsampler, configuration->powerAmpInputs.data(),
                        count * l / configuration->division, output, count, channels);
    else
        downsampleBlock(configuration->downsampler, oversampled, count * l, output, count, channels);
    if (const int p = configuration->alignSamples; p > 0)
    {
        // The latest p upsampled samples, which the chains have not touched, lead the next piece.
        const auto n = static_cast<std::ptrdiff_t>(count) * l;
        for (int c = 0; c < channels; ++c)
        {
            double* line = configuration->alignedStreams[static_cast<size_t>(c)];
            // Correct even when n is smaller than p and the ranges overlap, since std::copy goes
            // from the first element up and the destination begins before the source.
            std::copy(line + n, line + n + p, line);
        }
    }
}
