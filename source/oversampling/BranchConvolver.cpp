#include "BranchConvolver.h"

#include "DirectHead.h"
#include "PackedMultiply.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace
{
// The longest push whose head costs less as count * hop multiply-adds per
// branch than as one forward transform shared by the branches plus, per
// branch, a spectral product and an inverse transform. A real transform of n
// points is taken to cost about n log2 n multiply-adds (measured with
// benchmarks/OversamplingBenchmark.cpp).
std::uint64_t directPushLimit(std::uint64_t hop, std::uint64_t fftSize, std::uint64_t branchCount)
{
    const double n = static_cast<double>(fftSize);
    const double transform = n * std::log2(n);
    const double b = static_cast<double>(std::max<std::uint64_t>(branchCount, 1));
    const double perBranch = transform * (b + 1.0) / b + n;
    return static_cast<std::uint64_t>(perBranch / static_cast<double>(hop));
}
} // namespace

void BranchConvolver::setUp(std::uint64_t newHop, std::uint64_t newFftSize, std::uint64_t newPartitions,
                            std::uint64_t branchCount, const BranchConvolver* previous)
{
    if (previous != nullptr && previous->hop == newHop && previous->fftSize == newFftSize &&
        previous->partitions == newPartitions && previous->branches == branchCount)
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
    AlignedBuffer<double> newRecent(2 * newHop);
    AlignedBuffer<double> newTails(branchCount * newHop);
    AlignedBuffer<std::uint64_t> newTailOf(branchCount);
    AlignedBuffer<double> newResult(newHop);

    // The previous stream's latest samples, in order, end the new ring: the
    // first push then opens slot 0 right after them.
    bool carried = false;
    if (previous != nullptr && !previous->history.empty())
    {
        const std::uint64_t oldRing = previous->history.size();
        const std::uint64_t written = previous->slot * previous->hop + previous->fill;
        const std::uint64_t kept = std::min(oldRing - (previous->hop - previous->fill), ringLength);
        for (std::uint64_t i = 1; i <= kept; ++i)
            newHistory[ringLength - i] = previous->history[(written + oldRing - i) % oldRing];
        std::memcpy(newRecent.data(), newHistory.data() + ringLength - 2 * newHop,
                    2 * newHop * sizeof(double));
        carried = kept > 0;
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
    // Carried samples complete the last slot: its frame is transformed when
    // the first hop opens.
    newestWhole = !carried;
    branches = branchCount;
    hopsOpened = 0;
    directLimit = directPushLimit(newHop, newFftSize, branchCount);
    head = Head::wholeHop;
    recent.swap(newRecent);
    tails.swap(newTails);
    tailOf.swap(newTailOf);
    result.swap(newResult);
}

void BranchConvolver::transformFrame(TRDFT& fft)
{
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

void BranchConvolver::push(TRDFT& fft, const double* input, std::uint64_t count)
{
    if (fill == hop)
    {
        // The completed hop's whole frame becomes X_1.
        if (!newestWhole)
            transformFrame(fft);
        slot = slot + 1 == slotCount ? 0 : slot + 1;
        fill = 0;
        newest = newest == 0 ? partitions - 1 : newest - 1;
        ++hopsOpened;
        std::memcpy(recent.data(), recent.data() + hop, hop * sizeof(double));
    }
    count = std::min(count, hop - fill);
    double* target = history.data() + slot * hop;
    if (count == 1) // the one-sample call, without two library calls
    {
        target[fill] = input[0];
        recent[hop + fill] = input[0];
    }
    else
    {
        std::memcpy(target + fill, input, count * sizeof(double));
        std::memcpy(recent.data() + hop + fill, input, count * sizeof(double));
    }
    if (fill == 0)
        std::fill(target + count, target + hop, 0.0);
    start = fill;
    fill += count;

    if (start == 0 && count == hop)
        head = Head::wholeHop;
    else if (count <= directLimit)
        head = Head::direct;
    else
        head = Head::transform;

    if (head == Head::direct)
        newestWhole = false;
    else
    {
        transformFrame(fft);
        newestWhole = true;
    }
}

const double* BranchConvolver::output(TRDFT& fft, const ResamplerBranch& branch, std::uint64_t index)
{
    const std::uint64_t count = fill - start;
    if (branch.partitionCount != partitions || branch.fftSize != fftSize || index >= branches)
    {
        std::fill(result.data(), result.data() + count, 0.0);
        return result.data();
    }
    double* acc = fft.data.data();
    const std::uint64_t m = fftSize / 2;
    const double* h = branch.spectra.data();
    const std::uint64_t last = fftSize - hop; // the current hop's first position in a frame

    if (head == Head::wholeHop)
    {
        packedMultiply(h, spectra.data() + newest * fftSize, acc, m);
        std::uint64_t ring = newest;
        for (std::uint64_t j = 1; j < partitions; ++j)
        {
            ring = ring + 1 == partitions ? 0 : ring + 1;
            packedMultiplyAccumulate(h + j * fftSize, spectra.data() + ring * fftSize, acc, m);
        }
        fft.transform(-1);
        return acc + last + start;
    }

    const double* tail = this->tail(fft, branch, index);

    if (head == Head::transform)
    {
        packedMultiply(h, spectra.data() + newest * fftSize, acc, m);
        fft.transform(-1);
        double* out = acc + last + start;
        if (tail != nullptr)
            for (std::uint64_t i = 0; i < count; ++i)
                out[i] += tail[start + i];
        return out;
    }

    double* out = result.data();
    for (std::uint64_t i = start; i < fill; ++i)
    {
        const double near = directHead(branch, i);
        out[i - start] = tail != nullptr ? tail[i] + near : near;
    }
    return out;
}

const double* BranchConvolver::tail(TRDFT& fft, const ResamplerBranch& branch, std::uint64_t index)
{
    if (partitions < 2)
        return nullptr;
    double* t = tails.data() + index * hop;
    if (tailOf[index] == hopsOpened + 1)
        return t;
    double* acc = fft.data.data();
    const std::uint64_t m = fftSize / 2;
    const double* h = branch.spectra.data();
    std::uint64_t ring = newest + 1 == partitions ? 0 : newest + 1;
    packedMultiply(h + fftSize, spectra.data() + ring * fftSize, acc, m);
    for (std::uint64_t j = 2; j < partitions; ++j)
    {
        ring = ring + 1 == partitions ? 0 : ring + 1;
        packedMultiplyAccumulate(h + j * fftSize, spectra.data() + ring * fftSize, acc, m);
    }
    fft.transform(-1);
    std::memcpy(t, acc + fftSize - hop, hop * sizeof(double));
    tailOf[index] = hopsOpened + 1;
    return t;
}

double BranchConvolver::directHead(const ResamplerBranch& branch, std::uint64_t i) const
{
    // y[i] = sum_k h[k] x[i - k], k < K = min(hop, taps), over the previous
    // and current hop; branch.head holds h[hop - 1] .. h[0], zeros first
    // where the branch is shorter than the hop.
    const std::uint64_t length = std::min<std::uint64_t>(hop, branch.taps.size());
    const std::uint64_t skipped = hop - length;
    return dot(branch.head.data() + skipped, recent.data() + i + 1 + skipped, length);
}
