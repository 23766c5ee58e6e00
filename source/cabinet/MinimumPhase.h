#pragma once

#include "worker/DesignCancel.h"

#include <cstddef>
#include <vector>

// Minimum-phase impulse responses from magnitude responses, by the folded
// real cepstrum (homomorphic method):
//   log|H| on the grid -> real cepstrum c (inverse FFT, real and even)
//   -> fold onto the causal half: c[0], 2 c[1..N/2-1], c[N/2], zeros
//   -> exp of its spectrum (the log magnitude, with the minimum phase as its
//      imaginary part) -> inverse FFT.
// The grid is N points (N even) over one period of the sample rate fs, bin k
// at k fs / N Hz; the magnitude is given for k = 0..N/2. The cepstrum of an
// N-point grid is the true one aliased with period N, so N must span several
// times the time over which the response decays (see minimumPhaseGridSize).
// The magnitude must have no zeros (its logarithm is taken): values below
// floor x the largest are raised to it. A zero of order n at DC (a high-pass
// of order n: |H| ~ f^n) would make the cepstrum decay slowly and alias; name
// it as zerosAtDc and it is divided out as |1 - e^-jw|^n before the cepstrum
// and multiplied back as the FIR (1 - z^-1)^n (itself minimum phase, its
// zeros on the unit circle), exactly on the grid.

// Smallest power of two N >= seconds x sampleRate (and >= 64): a grid whose
// cepstral aliasing is negligible for responses that decay within a quarter
// of `seconds`.
std::size_t minimumPhaseGridSize(double sampleRate, double seconds);

// The N = 2 (magnitude.size() - 1) samples of the minimum-phase response
// with the given magnitude (magnitude.size() at least 2). Runs on a worker:
// it plans FFTs and allocates.
std::vector<double> minimumPhaseImpulse(const std::vector<double>& magnitude, int zerosAtDc = 0,
                                        double floor = 1e-12, const DesignCancel& cancel = {});
