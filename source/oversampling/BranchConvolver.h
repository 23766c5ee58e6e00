#pragma once

#include "AlignedBuffer.h"
#include "ResamplerDesign.h"
#include "TRDFT.h"

#include <cstdint>

// One input stream convolved with one or more branch filters by uniformly
// partitioned overlap-save. Each push of hop samples transforms the last
// fftSize samples of the stream once and stores the spectrum in a ring (the
// frequency-domain delay line); the output for a branch with partition spectra
// H_0..H_{P-1} is IFFT(sum_j H_j X_{newest + j}), whose last hop samples are
// the linear convolution of the stream with the whole branch for the newest
// hop. fftSize >= 2 * hop keeps them free of circular wrap-around.
class BranchConvolver
{
public:
    // Allocates the rings; previous (may be null or this convolver's former
    // self) supplies history samples to keep. Strong guarantee: throws before
    // changing anything.
    void setUp(std::uint64_t hop, std::uint64_t fftSize, std::uint64_t partitions,
               const BranchConvolver* previous);

    // Appends count <= hop samples, zero-filled to a full hop, and transforms
    // the newest frame; uses fft as the work area.
    void push(TRDFT& fft, const double* input, std::uint64_t count);

    // hop samples of the branch's output for the newest hop, inside fft.data
    // (valid until the fft is used again). A branch whose partition count is
    // not this convolver's leaves the output at zero.
    const double* output(TRDFT& fft, const ResamplerBranch& branch);

    std::uint64_t hop = 0;
    std::uint64_t fftSize = 0;
    std::uint64_t slotCount = 0;
    std::uint64_t slot = 0;     // last slot written
    std::uint64_t writeEnd = 0; // sample position just after it
    AlignedBuffer<double> history;
    std::uint64_t partitions = 0;
    std::uint64_t newest = 0; // spectrum ring index of the newest push; moves backwards
    AlignedBuffer<double> spectra;
};
