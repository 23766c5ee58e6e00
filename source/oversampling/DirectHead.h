#pragma once

#include <cstdint>

// Direct convolution kernels for the first partition (the head) of the
// resampler's filters: what a push of a few samples costs per sample.

// sum_{i < n} a[i] b[i], in eight independent sums, so that the additions
// overlap instead of waiting on one another.
double dot(const double* a, const double* b, std::uint64_t n);

// The heads of `branches` filters at one input position, in one pass over
// the input history: y[b] = sum_{k < length} taps[k * branches + b] x[-k]
// (taps interleaved by branch, x pointing at the newest sample). Every input
// sample is loaded once for all branches, and the branches' sums run side by
// side.
void interleavedHeads(const double* taps, std::uint64_t branches, const double* x, std::uint64_t length,
                      double* y);

// The two kernels compiled for one instruction set. dot and interleavedHeads
// use the widest the processor supports (AVX2 with FMA on x86 when the
// compiler can target it, else the baseline), chosen once per process.
struct HeadKernels
{
    double (*dot)(const double* a, const double* b, std::uint64_t n);
    void (*heads)(const double* taps, std::uint64_t branches, const double* x, std::uint64_t length,
                  double* y);
};

bool wideHeadKernelsSupported();

// The wide kernels if asked for and supported, else the baseline ones.
HeadKernels headKernels(bool wide);
