#pragma once

#include "TRDFT.h"

#include <cstdint>
#include <vector>

// A TRDFT that can turn the real sequence in its data buffer into the
// minimum-phase sequence with the same magnitude spectrum.
class MPTransform : public TRDFT
{
public:
    using TRDFT::TRDFT;

    // Homomorphic method over the folded real cepstrum: log|X| -> real cepstrum
    // c -> causal fold (c[0], 2c[1..n/2-1], c[n/2], zeros) -> exp of its
    // spectrum -> inverse. With one sign convention in both forward transforms
    // the fold yields the causal (minimum-phase) sequence. The cepstrum of an
    // n-point transform aliases, so the buffer should be several times longer
    // than the sequence (the filter design uses 8 times). Zero magnitudes are
    // floored at the smallest normal double, so spectral zeros give finite
    // (very deep) notches instead of infinities.
    void makeMinimumPhase();
};

// The taps h made minimum phase in place (the same magnitude response)
// through a transform of fftSize points (a power of two, at least h's length;
// see makeMinimumPhase for how much longer).
void makeMinimumPhase(std::vector<double>& h, std::uint64_t fftSize);
