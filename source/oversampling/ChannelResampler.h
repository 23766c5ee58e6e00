#pragma once

#include "AlignedBuffer.h"
#include "BranchConvolver.h"
#include "ResamplerDesign.h"
#include "TRDFT.h"

#include <cstdint>
#include <vector>

// The state of one channel of a PolyphaseResampler.
//
// Interpolator by L (hop g = input block): one convolver; every branch i
// filters the same input stream and supplies every L-th output from i:
// y[i + kL] = (h_i * x)[k].
// Decimator by M (hop = output block outLen): input phase j, x_j[m] = x[mM + j],
// runs through its own convolver, and
// y[m] = (h_0 * x_0)[m] + sum_{i=1}^{M-1} (h_{M-i} * x_i)[m - 1],
// h_j[k] = h[j + kM]. The one-sample-late terms of the last output of a block
// are carried into the first output of the next.
class ChannelResampler
{
public:
    // Strong guarantee: allocates everything first, commits without throwing.
    // previous (may be null or this) supplies the history samples to keep.
    void setUp(const ResamplerDesign& design, std::uint64_t blockSize, std::uint64_t hop,
               std::uint64_t fftSize, std::uint64_t partitions, const ChannelResampler* previous);

    // count <= blockSize input samples (a shorter block is zero-filled: the
    // stream always advances by a full block); returns outLen samples.
    double* process(TRDFT& fft, const ResamplerDesign& design, const double* input, std::uint64_t count);

    std::uint64_t inputBlock = 0; // g
    std::uint64_t fftSize = 0;
    std::uint64_t outLen = 0;
    AlignedBuffer<double> output;
    std::vector<BranchConvolver> convolvers;
    std::vector<AlignedBuffer<double>> phases; // decimator only
    AlignedBuffer<double> scratch;             // decimator only, M * outLen
    double carry = 0.0;                        // decimator only
};
