#pragma once

#include "AlignedBuffer.h"

#include <cstdint>

// Tarnwick's own real FFT engine: an iterative radix-2 complex FFT of n/2
// points on the samples read as interleaved complex pairs, followed by the
// split into the packed half spectrum (see TRDFT). Tables (bit-reversal
// permutation, complex twiddles, real post-processing twiddles) are built in
// setSize; forward and inverse never allocate.
class RadixTwoRealFft
{
public:
    void setSize(std::uint32_t n);

    // x: n samples -> packed half spectrum with the positive-sine convention.
    void forward(double* x) const;

    // Packed half spectrum -> n samples; the exact inverse of forward.
    void inverse(double* x) const;

private:
    // In-place complex FFT of m = n/2 interleaved points with kernel
    // exp(sign * 2 pi i j k / m); unscaled.
    void complexTransform(double* z, int sign) const;

    std::uint32_t n = 0;
    AlignedBuffer<double> twiddles;        // m/2 pairs (cos, sin)(2 pi k / m)
    AlignedBuffer<double> splitTwiddles;   // m/2 + 1 pairs (cos, sin)(2 pi k / n)
    AlignedBuffer<std::uint32_t> bitSwaps; // index pairs (a, b), a < b, to exchange
};
