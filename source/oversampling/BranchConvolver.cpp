#include "BranchConvolver.h"

#include "PackedMultiply.h"

#include <algorithm>
#include <cstring>

void BranchConvolver::setUp(std::uint64_t newHop, std::uint64_t newFftSize, std::uint64_t newPartitions,
                            const BranchConvolver* previous)
{
    // Enough whole slots to hold a full frame: n / hop when hop divides n,
    // otherwise two more than fit, so a frame never overlaps the slot being written.
    const std::uint64_t slots = newFftSize % newHop == 0 ? newFftSize / newHop : newFftSize / newHop + 2;
    AlignedBuffer<double> newHistory;
    if (previous != nullptr)
        newHistory = previous->history;
    newHistory.resize(slots * newHop);
    AlignedBuffer<double> newSpectra(newPartitions * newFftSize);

    hop = newHop;
    fftSize = newFftSize;
    slotCount = slots;
    slot = slots - 1;
    writeEnd = 0;
    history.swap(newHistory);
    partitions = newPartitions;
    newest = 0;
    spectra.swap(newSpectra);
}

void BranchConvolver::push(TRDFT& fft, const double* input, std::uint64_t count)
{
    count = std::min(count, hop);
    slot = slot + 1 == slotCount ? 0 : slot + 1;
    double* target = history.data() + slot * hop;
    std::memcpy(target, input, count * sizeof(double));
    std::fill(target + count, target + hop, 0.0);

    const std::uint64_t ringLength = slotCount * hop;
    writeEnd += hop;
    if (writeEnd >= ringLength)
        writeEnd -= ringLength;

    // The frame is the fftSize samples ending at writeEnd, possibly wrapping.
    double* frame = fft.data.data();
    const std::uint64_t start = (writeEnd + ringLength - fftSize) % ringLength;
    const std::uint64_t first = std::min(fftSize, ringLength - start);
    std::memcpy(frame, history.data() + start, first * sizeof(double));
    std::memcpy(frame + first, history.data(), (fftSize - first) * sizeof(double));
    fft.transform(1);

    newest = newest == 0 ? partitions - 1 : newest - 1;
    std::memcpy(spectra.data() + newest * fftSize, frame, fftSize * sizeof(double));
}

const double* BranchConvolver::output(TRDFT& fft, const ResamplerBranch& branch)
{
    double* acc = fft.data.data();
    const std::uint64_t m = fftSize / 2;
    if (branch.partitionCount != partitions || branch.fftSize != fftSize)
    {
        std::fill(acc, acc + fftSize, 0.0);
        return acc + fftSize - hop;
    }
    const double* h = branch.spectra.data();
    packedMultiply(h, spectra.data() + newest * fftSize, acc, m);
    std::uint64_t ring = newest;
    for (std::uint64_t j = 1; j < partitions; ++j)
    {
        ring = ring + 1 == partitions ? 0 : ring + 1;
        packedMultiplyAccumulate(h + j * fftSize, spectra.data() + ring * fftSize, acc, m);
    }
    fft.transform(-1);
    return acc + fftSize - hop;
}
