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
        // An interpolator's one stream feeds every branch; each decimator phase feeds one.
        newConvolvers[i].setUp(hop, newFftSize, partitions, decimator ? 1 : design.branches.size(), old);
    }
    std::vector<AlignedBuffer<double>> newPhases;
    AlignedBuffer<double> newWaiting;
    if (decimator)
    {
        newPhases.assign(m, AlignedBuffer<double>(length));
        newWaiting.assignZero(m);
    }
    // The carry and an incomplete group belong to the stream, not to the block shape.
    const bool sameStream = previous != nullptr && previous->convolvers.size() == newConvolvers.size();
    std::uint64_t keptWaiting = 0;
    double keptCarry = 0.0;
    if (decimator && sameStream && previous->waiting.size() == m)
    {
        keptWaiting = previous->waitingCount;
        keptCarry = previous->carry;
        std::copy(previous->waiting.begin(), previous->waiting.end(), newWaiting.begin());
    }

    inputBlock = blockSize;
    fftSize = newFftSize;
    outLen = length;
    produced = 0;
    output.swap(newOutput);
    convolvers.swap(newConvolvers);
    phases.swap(newPhases);
    waiting.swap(newWaiting);
    waitingCount = keptWaiting;
    carry = keptCarry;
}

double* ChannelResampler::process(TRDFT& fft, const ResamplerDesign& design, const double* input,
                                  std::uint64_t count)
{
    double* y = output.data();
    if (design.kind != ResamplerKind::Decimator)
    {
        const std::uint64_t l = design.up;
        BranchConvolver& conv = convolvers[0];
        count = std::min(count, inputBlock);
        for (std::uint64_t done = 0; done < count;)
        {
            const std::uint64_t n = std::min(count - done, conv.room());
            conv.push(fft, input + done, n);
            for (std::uint64_t i = 0; i < l; ++i)
            {
                const double* branchOut = conv.output(fft, design.branches[i], i);
                double* column = y + done * l + i;
                for (std::uint64_t k = 0; k < n; ++k)
                    column[k * l] = branchOut[k];
            }
            done += n;
        }
        produced = count * l;
        return y;
    }

    // De-interleave whole groups of M: a waiting group first, then the input.
    const std::uint64_t m = design.down;
    count = std::min(count, inputBlock);
    std::uint64_t groups = 0;
    if (waitingCount > 0)
    {
        const std::uint64_t taken = std::min(m - waitingCount, count);
        std::copy(input, input + taken, waiting.data() + waitingCount);
        waitingCount += taken;
        input += taken;
        count -= taken;
        if (waitingCount == m)
        {
            for (std::uint64_t j = 0; j < m; ++j)
                phases[j][0] = waiting[j];
            waitingCount = 0;
            groups = 1;
        }
    }
    const std::uint64_t whole = count / m; // groups <= ceil(inputBlock / M) = outLen
    for (std::uint64_t j = 0; j < m; ++j)
    {
        double* phase = phases[j].data() + groups;
        for (std::uint64_t k = 0; k < whole; ++k)
            phase[k] = input[k * m + j];
    }
    groups += whole;
    if (whole * m < count)
    {
        waitingCount = count - whole * m;
        std::copy(input + whole * m, input + count, waiting.data());
    }

    for (std::uint64_t done = 0; done < groups;)
    {
        const std::uint64_t n = std::min(groups - done, convolvers[0].room());
        convolvers[0].push(fft, phases[0].data() + done, n);
        const double* direct = convolvers[0].output(fft, design.branches[0], 0);
        double* out = y + done;
        std::copy(direct, direct + n, out);
        out[0] += carry;
        carry = 0.0;
        for (std::uint64_t i = 1; i < m; ++i)
        {
            convolvers[i].push(fft, phases[i].data() + done, n);
            const double* late = convolvers[i].output(fft, design.branches[m - i], 0);
            for (std::uint64_t k = 1; k < n; ++k)
                out[k] += late[k - 1];
            carry += late[n - 1];
        }
        done += n;
    }
    produced = groups;
    return y;
}
