#pragma once

#include "AlignedBuffer.h"
#include "ResamplerDesign.h"
#include "TRDFT.h"

#include <cstdint>

// One input stream convolved with one or more branch filters by uniformly
// partitioned overlap-save, advancing by exactly the samples pushed, with no
// delay of its own.
//
// The stream is cut into hops of `hop` samples; partition j of a branch holds
// its taps j*hop .. j*hop + hop - 1. The history ring holds whole hop slots;
// the current slot holds the fill samples of the current hop so far and zeros
// after them. X_j is the spectrum of the fftSize samples ending at the end of
// the hop j hops back (X_0: the current one); fftSize >= 2 * hop keeps the
// last hop samples of IFFT(H_j X_j) free of circular wrap-around, and those
// are partition j's contribution at the current hop's positions.
//
// Partitions 1..P-1 reach only samples of completed hops, so their sum (the
// tail) is known when a hop opens. A push that fills a whole hop at once
// transforms its frame and takes every partition in one inverse transform,
// as plain overlap-save does. A shorter push adds partition 0 (the head) to
// the tail, made once per hop and branch: for a few samples directly, as
// dot products of the hop's first taps with the latest samples; for more,
// through the transform of the partial frame. A push of one sample therefore
// costs hop multiply-adds per branch plus its share of the hop's transforms,
// not a hop's worth of transforms.
class BranchConvolver
{
public:
    // Allocates the rings for branchCount branch filters. previous (may be
    // null or this convolver's former self): if it has the same hop,
    // transform, partition and branch count, the stream continues exactly;
    // otherwise its most recent samples are carried into the new history,
    // which then completes its last slot, and the spectra of the hops before
    // that one start at zero. Strong guarantee: throws before changing anything.
    void setUp(std::uint64_t hop, std::uint64_t fftSize, std::uint64_t partitions, std::uint64_t branchCount,
               const BranchConvolver* previous);

    // Samples the current hop still takes (a full hop once it is complete).
    std::uint64_t room() const { return fill == hop ? hop : hop - fill; }

    // Appends 1 <= count <= room() samples to the current hop; uses fft as
    // the work area.
    void push(TRDFT& fft, const double* input, std::uint64_t count);

    // The output of branch number index (0 <= index < branchCount, one index
    // per branch filter) for the samples of the last push (as many as it
    // had), valid until the fft or this convolver is used again. A branch
    // whose partition count or transform is not this convolver's gives zeros.
    const double* output(TRDFT& fft, const ResamplerBranch& branch, std::uint64_t index);

    // Partitions 1..P-1 of the branch (index as for output) at every position
    // of the current hop, made once per hop; null when there is one partition.
    // Uses fft as the work area when it is made.
    const double* tail(TRDFT& fft, const ResamplerBranch& branch, std::uint64_t index);

    // Partition 0 of the branch at position i of the current hop (i < fill),
    // as a dot product over the latest samples.
    double directHead(const ResamplerBranch& branch, std::uint64_t i) const;

    enum class Head
    {
        wholeHop,  // the push filled a hop at once: every partition in one inverse transform
        transform, // partition 0 through the partial frame's transform, plus the tail
        direct     // partition 0 as dot products, plus the tail
    };

    std::uint64_t hop = 0;
    std::uint64_t fftSize = 0;
    std::uint64_t slotCount = 0;
    std::uint64_t slot = 0;  // current slot
    std::uint64_t fill = 0;  // samples of the current hop written so far
    std::uint64_t start = 0; // position in the hop of the last push's first sample
    AlignedBuffer<double> history;
    std::uint64_t partitions = 0;
    std::uint64_t newest = 0; // spectrum ring index of X_0; moves backwards one per hop
    AlignedBuffer<double> spectra;
    bool newestWhole = true; // X_0 holds the current hop's frame as it is now

    std::uint64_t branches = 0;
    std::uint64_t hopsOpened = 0;
    std::uint64_t directLimit = 0;       // longest push whose head is computed directly
    Head head = Head::wholeHop;          // how the last push is to be finished
    AlignedBuffer<double> recent;        // 2 * hop: the previous hop, then the current one
    AlignedBuffer<double> tails;         // branches * hop: partitions 1..P-1 at the current hop's positions
    AlignedBuffer<std::uint64_t> tailOf; // per branch: hopsOpened + 1 when its tail is the current hop's
    AlignedBuffer<double> result;        // hop: the output of a direct push

private:
    void transformFrame(TRDFT& fft);
};
