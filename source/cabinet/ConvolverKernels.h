#pragma once

// The inner loops of the partitioned convolution, built for any x86-64
// processor and, where the compiler allows it, a second time for AVX2 with
// fused multiply-add; the second build runs on processors that have both,
// chosen once at first use. Every output sample goes through the same
// operations in the same order whatever the call's length, so that the
// convolution does not depend on how the stream is cut.

// acc += x * h over `bins` complex values in FFTW's interleaved layout
// (re, im). x, h and acc are 32-byte aligned.
void spectrumMultiplyAccumulate(const float* x, const float* h, float* acc, int bins);

// Direct-form FIR: y[i] = sum_{j < tapCount} taps[j] x[i - j] for 0 <= i < n.
// Reads x[-(tapCount - 1)] up to x[n + 6] (whole groups of eight outputs are
// computed; the extra ones are dropped): those values must be readable and
// finite.
void directFir(const float* taps, int tapCount, const float* x, float* y, int n);

// The name of the build in use ("avx2-fma" or "baseline").
const char* convolverKernelName();
