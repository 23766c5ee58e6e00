/*
 * Sets up and runs partitioned overlap-save resampling. Preparation derives hop and FFT size from
 * the block size, transforms the taps of each branch into partition spectra, builds the direct
 * heads and new channel states in locals, then swaps them in. Processing hands a channel the
 * shared fft and design, so prepare must come first and channels must not run concurrently.
 */
#include "PolyphaseResampler.h"

#include <algorithm>
#include <cstring>

void PolyphaseResampler::prepare(std::uint64_t channelCount, std::uint64_t size, std::uint64_t)
{
    size = std::max<std::uint64_t>(size, 1);
    const bool decimator = design.kind == ResamplerKind::Decimator;
    // Rounds up: 100 input samples at M = 3 can give 34 outputs.
    const std::uint64_t outLen = (size * design.up + design.down - 1) / design.down;
    // A decimator by 4 with size 100 has outLen 25, so hop becomes 64 and n 128; an interpolator
    // with size 480 keeps hop 480 and gets n 1024.
    const std::uint64_t hop = std::clamp(decimator ? outLen : size, minimumHop, maximumHop);
    const std::uint64_t n = 2 * nextPowerOfTwo(hop);

    // Everything is built aside first; the commit below cannot throw.
    TRDFT resized(fft.engineInUse());
    TRDFT* work = &fft;
    if (fft.size != n)
    {
        resized.setSize(static_cast<std::uint32_t>(n));
        work = &resized;
    }

    // Partition c = hop: partition j holds taps j*c .. j*c + c - 1 (the last
    // zero-padded), zero-padded to n and transformed once here.
    const std::size_t branchCount = design.branches.size();
    std::vector<AlignedBuffer<double>> spectra(branchCount), heads(branchCount);
    std::vector<std::uint64_t> partitionCounts(branchCount);
    for (std::size_t b = 0; b < branchCount; ++b)
    {
        const AlignedBuffer<double>& taps = design.branches[b].taps;
        heads[b].assignZero(hop);
        for (std::uint64_t k = 0; k < std::min<std::uint64_t>(hop, taps.size()); ++k)
            heads[b][hop - 1 - k] = taps[k];
        // At least one partition, even for a branch without taps.
        const std::uint64_t p = std::max<std::uint64_t>((taps.size() + hop - 1) / hop, 1);
        partitionCounts[b] = p;
        spectra[b].assignZero(p * n);
        for (std::uint64_t j = 0; j < p; ++j)
        {
            work->data.clear();
            const std::uint64_t first = j * hop;
            // The inner min keeps the unsigned subtraction from wrapping once first passes the
            // end. 150 taps at hop 64 give counts 64, 64 and 22.
            const std::uint64_t count =
                std::min<std::uint64_t>(hop, taps.size() - std::min(first, taps.size()));
            std::memcpy(work->data.data(), taps.data() + first, count * sizeof(double));
            work->transform(1);
            std::memcpy(spectra[b].data() + j * n, work->data.data(), n * sizeof(double));
        }
    }
    // Branch 0 can speak for the rest because designResampler gives each branch the same number of
    // taps.
    const std::uint64_t partitions = branchCount > 0 ? partitionCounts[0] : 1;

    // The combined head (see ResamplerDesign::head).
    const std::uint64_t perBranch = branchCount > 0 ? design.branches[0].taps.size() : 0;
    const std::uint64_t headLength = std::min(hop, perBranch);
    AlignedBuffer<double> combinedHead(headLength * branchCount);
    for (std::uint64_t k = 0; k < headLength; ++k)
        for (std::size_t b = 0; b < branchCount; ++b)
        {
            // With M = 2 and headLength 64, h[1] lands at index 127 and h[3] at 125.
            const double tap = design.branches[b].taps[k];
            if (!decimator)
                combinedHead[k * branchCount + b] = tap;
            else if (b != 0) // h[t], t = b + k M
                combinedHead[headLength * branchCount - (b + k * branchCount)] = tap;
        }

    // setUp sees the old channel of the same index, or null for an added one, so this must run
    // before the swap below.
    std::vector<ChannelResampler> newChannels(channelCount);
    for (std::uint64_t c = 0; c < channelCount; ++c)
        newChannels[c].setUp(design, size, hop, n, partitions, c < channels.size() ? &channels[c] : nullptr);
    std::vector<AlignedBuffer<double>> staging(channelCount, AlignedBuffer<double>(size));
    std::vector<double*> pointers(channelCount);
    for (std::uint64_t c = 0; c < channelCount; ++c)
        pointers[c] = newChannels[c].output.data();

    // From here on only moves and swaps; the old buffers end up in the locals and are freed on
    // return. Swapping the vectors leaves their elements in place, so pointers stays valid.
    if (work != &fft)
        fft = std::move(resized);
    for (std::size_t b = 0; b < branchCount; ++b)
    {
        ResamplerBranch& branch = design.branches[b];
        branch.partitionLength = hop;
        branch.fftSize = n;
        branch.partitionCount = partitionCounts[b];
        branch.spectra.swap(spectra[b]);
        branch.head.swap(heads[b]);
    }
    design.head.swap(combinedHead);
    design.headLength = headLength;
    channels.swap(newChannels);
    inputs.swap(staging);
    outputs.swap(pointers);
    numChannels = channelCount;
    blockSize = size;
    outputBlockSize = outLen;
}

double* PolyphaseResampler::process(std::uint64_t channel, const double* input, std::uint64_t count)
{
    double* out = channels[channel].process(fft, design, input, std::min(count, blockSize));
    outputs[channel] = out;
    return out;
}
