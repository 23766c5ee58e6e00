#pragma once

#include "AlignedBuffer.h"
#include "ResamplerDesign.h"
#include "TRDFT.h"

#include <cstdint>

// One input stream convolved with one or more branch filters by uniformly
// partitioned overlap-save, advancing by exactly the samples pushed.
//
// The stream is cut into hops of `hop` samples. The history ring holds whole
// hop slots; the current slot holds the fill samples of the current hop so
// far and zeros after them. Every push transforms the fftSize samples ending
// at the current slot's end into the newest spectrum X_0; X_1..X_{P-1} are the
// spectra of the previous complete hops. For a branch with partition spectra
// H_0..H_{P-1}, the last hop samples of IFFT(sum_j H_j X_j) are the linear
// convolution of the stream with the whole branch at the current hop's
// positions, exact up to the fill position (fftSize >= 2 * hop keeps them free
// of circular wrap-around; the zero tail only reaches later positions). When
// the hop is full, the next push opens a new slot and X_0 becomes X_1.
class BranchConvolver
{
public:
    // Allocates the rings. previous (may be null or this convolver's former
    // self): if it has the same hop, transform and partition count, the stream
    // continues exactly; otherwise its most recent samples are carried into
    // the new history, which then completes its last slot, and the spectra
    // of the earlier hops start at zero. Strong guarantee: throws before
    // changing anything.
    void setUp(std::uint64_t hop, std::uint64_t fftSize, std::uint64_t partitions,
               const BranchConvolver* previous);

    // Samples the current hop still takes (a full hop once it is complete).
    std::uint64_t room() const { return fill == hop ? hop : hop - fill; }

    // Appends 1 <= count <= room() samples to the current hop and transforms
    // the newest frame; uses fft as the work area.
    void push(TRDFT& fft, const double* input, std::uint64_t count);

    // The branch's output for the samples of the last push (as many as it
    // had), inside fft.data (valid until the fft is used again). A branch
    // whose partition count or transform is not this convolver's leaves the
    // output at zero.
    const double* output(TRDFT& fft, const ResamplerBranch& branch);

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
};
