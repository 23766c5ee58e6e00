#include "ChannelResampler.h"

#include <algorithm>

void ChannelResampler::setUp(const ResamplerDesign& design, std::uint64_t blockSize, std::uint64_t hop,
                             std::uint64_t newFftSize, std::uint64_t partitions,
                             const ChannelResampler* previous)
{
    const bool decimator = design.kind == ResamplerKind::Decimator;
    const std::uint64_t m = design.down;
    const std::uint64_t length = (blockSize * design.up + m - 1) / m;

    AlignedBuffer<double> newOutput(length);
    std::vector<BranchConvolver> newConvolvers(decimator ? m : 1);
    for (std::size_t i = 0; i < newConvolvers.size(); ++i)
    {
        const BranchConvolver* old = nullptr;
        if (previous != nullptr && i < previous->convolvers.size())
            old = &previous->convolvers[i];
        newConvolvers[i].setUp(hop, newFftSize, partitions, old);
    }
    std::vector<AlignedBuffer<double>> newPhases;
    AlignedBuffer<double> newScratch;
    if (decimator)
    {
        newPhases.assign(m, AlignedBuffer<double>(length));
        newScratch.assignZero(m * length);
    }

    inputBlock = blockSize;
    fftSize = newFftSize;
    outLen = length;
    output.swap(newOutput);
    convolvers.swap(newConvolvers);
    phases.swap(newPhases);
    scratch.swap(newScratch);
    carry = 0.0;
}

double* ChannelResampler::process(TRDFT& fft, const ResamplerDesign& design, const double* input,
                                  std::uint64_t count)
{
    double* y = output.data();
    if (design.kind != ResamplerKind::Decimator)
    {
        const std::uint64_t l = design.up;
        BranchConvolver& conv = convolvers[0];
        conv.push(fft, input, std::min(count, inputBlock));
        for (std::uint64_t i = 0; i < l; ++i)
        {
            const double* branchOut = conv.output(fft, design.branches[i]);
            for (std::uint64_t k = 0; k < conv.hop; ++k)
                y[i + k * l] = branchOut[k];
        }
        return y;
    }

    const std::uint64_t m = design.down;
    const std::uint64_t needed = m * outLen;
    if (count < needed)
    {
        std::copy(input, input + count, scratch.data());
        std::fill(scratch.data() + count, scratch.data() + needed, 0.0);
        input = scratch.data();
    }
    for (std::uint64_t j = 0; j < m; ++j)
    {
        double* phase = phases[j].data();
        for (std::uint64_t k = 0; k < outLen; ++k)
            phase[k] = input[k * m + j];
    }

    convolvers[0].push(fft, phases[0].data(), outLen);
    const double* direct = convolvers[0].output(fft, design.branches[0]);
    std::copy(direct, direct + outLen, y);
    y[0] += carry;
    carry = 0.0;
    for (std::uint64_t i = 1; i < m; ++i)
    {
        convolvers[i].push(fft, phases[i].data(), outLen);
        const double* late = convolvers[i].output(fft, design.branches[m - i]);
        for (std::uint64_t k = 1; k < outLen; ++k)
            y[k] += late[k - 1];
        carry += late[outLen - 1];
    }
    return y;
}
