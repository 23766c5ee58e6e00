#pragma once

#include "AlignedBuffer.h"
#include "BranchConvolver.h"
#include "ResamplerDesign.h"
#include "TRDFT.h"

#include <cstdint>
#include <vector>

// The state of one channel of a PolyphaseResampler. Every call advances the
// stream by exactly the samples it is given; a call is split where it crosses
// a hop boundary.
//
// Interpolator by L: one convolver; every branch i filters the same input
// stream and supplies every L-th output from i: y[i + kL] = (h_i * x)[k].
// Decimator by M: input phase j, x_j[m] = x[mM + j], runs through its own
// convolver, and
// y[m] = (h_0 * x_0)[m] + sum_{i=1}^{M-1} (h_{M-i} * x_i)[m - 1],
// h_j[k] = h[j + kM]. The one-sample-late terms of the last output of a call
// are carried into the next output. Input samples that do not complete a
// group of M wait for the next call.
class ChannelResampler
{
public:
    // Strong guarantee: allocates everything first, commits without throwing.
    // previous (may be null or this) supplies the stream state to keep (see
    // BranchConvolver::setUp); a decimator also keeps its carry and waiting
    // samples.
    void setUp(const ResamplerDesign& design, std::uint64_t blockSize, std::uint64_t hop,
               std::uint64_t fftSize, std::uint64_t partitions, const ChannelResampler* previous);

    // count <= blockSize input samples; returns the produced outputs: count * L
    // for an interpolator, (waiting + count) div M for a decimator (count / M
    // when every call brings whole groups). produced holds the number.
    double* process(TRDFT& fft, const ResamplerDesign& design, const double* input, std::uint64_t count);

    std::uint64_t inputBlock = 0; // g
    std::uint64_t fftSize = 0;
    std::uint64_t outLen = 0; // largest output of one call
    std::uint64_t produced = 0;
    AlignedBuffer<double> output;
    std::vector<BranchConvolver> convolvers;
    std::vector<AlignedBuffer<double>> phases; // decimator only, outLen each
    AlignedBuffer<double> waiting;             // decimator only, M: an incomplete group
    std::uint64_t waitingCount = 0;            // decimator only, < M
    double carry = 0.0;                        // decimator only
    // Decimator only: the input stream of the previous and the current hop
    // (2 * hop * M), for the direct head of the late branches, and the sum of
    // their tails over the current hop (marked like BranchConvolver::tailOf).
    AlignedBuffer<double> recentInput;
    AlignedBuffer<double> lateTail;
    std::uint64_t lateTailOf = 0;
};
