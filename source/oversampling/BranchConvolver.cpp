#include "BranchConvolver.h"

#include "PackedMultiply.h"

#include <algorithm>
#include <cstring>
#include <utility>

void BranchConvolver::setUp(std::uint64_t newHop, std::uint64_t newFftSize, std::uint64_t newPartitions,
                            const BranchConvolver* previous)
{
    if (previous != nullptr && previous->hop == newHop && previous->fftSize == newFftSize &&
        previous->partitions == newPartitions)
    {
        if (previous != this)
        {
            BranchConvolver copy(*previous);
            *this = std::move(copy);
        }
        return;
    }

    // Enough whole slots to hold a full frame: n / hop when hop divides n,
    // otherwise two more than fit, so a frame never overlaps the slot being written.
    const std::uint64_t slots = newFftSize % newHop == 0 ? newFftSize / newHop : newFftSize / newHop + 2;
    const std::uint64_t ringLength = slots * newHop;
    AlignedBuffer<double> newHistory(ringLength);
    AlignedBuffer<double> newSpectra(newPartitions * newFftSize);

    // The previous stream's latest samples, in order, end the new ring: the
    // first push then opens slot 0 right after them.
    if (previous != nullptr && !previous->history.empty())
    {
        const std::uint64_t oldRing = previous->history.size();
        const std::uint64_t written = previous->slot * previous->hop + previous->fill;
        const std::uint64_t kept = std::min(oldRing - (previous->hop - previous->fill), ringLength);
        for (std::uint64_t i = 1; i <= kept; ++i)
            newHistory[ringLength - i] = previous->history[(written + oldRing - i) % oldRing];
    }

    hop = newHop;
    fftSize = newFftSize;
    slotCount = slots;
    slot = slots - 1;
    fill = newHop;
    start = 0;
    history.swap(newHistory);
    partitions = newPartitions;
    newest = 0;
    spectra.swap(newSpectra);
}

void BranchConvolver::push(TRDFT& fft, const double* input, std::uint64_t count)
{
    if (fill == hop)
    {
        slot = slot + 1 == slotCount ? 0 : slot + 1;
        fill = 0;
        newest = newest == 0 ? partitions - 1 : newest - 1;
    }
    count = std::min(count, hop - fill);
    double* target = history.data() + slot * hop;
    std::memcpy(target + fill, input, count * sizeof(double));
    if (fill == 0)
        std::fill(target + count, target + hop, 0.0);
    start = fill;
    fill += count;

    // The frame is the fftSize samples ending at the current slot's end, possibly wrapping.
    const std::uint64_t ringLength = slotCount * hop;
    const std::uint64_t end = (slot + 1) * hop;
    double* frame = fft.data.data();
    const std::uint64_t first = (end + ringLength - fftSize) % ringLength;
    const std::uint64_t head = std::min(fftSize, ringLength - first);
    std::memcpy(frame, history.data() + first, head * sizeof(double));
    std::memcpy(frame + head, history.data(), (fftSize - head) * sizeof(double));
    fft.transform(1);
    std::memcpy(spectra.data() + newest * fftSize, frame, fftSize * sizeof(double));
}

const double* BranchConvolver::output(TRDFT& fft, const ResamplerBranch& branch)
{
    double* acc = fft.data.data();
    const std::uint64_t m = fftSize / 2;
    const std::uint64_t first = fftSize - hop + start;
    if (branch.partitionCount != partitions || branch.fftSize != fftSize)
    {
        std::fill(acc, acc + fftSize, 0.0);
        return acc + first;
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
    return acc + first;
}
