#pragma once

#include <cstdint>

// Design settings shared by the anti-imaging and anti-aliasing filters.
//
// The band edges are given in hertz at referenceRate and scale with the lower
// of the two rates (the host rate), so that every host rate gets the same
// response relative to its Nyquist frequency at every factor, and the same
// number of taps. The defaults pass to 22 kHz and stop from 24 kHz at 48 kHz:
// as fractions of the host's Nyquist frequency, cutoff 23/24 and transition
// 1/12 (at 44.1 kHz: pass to 20.2 kHz, stop from 22.05 kHz).
struct FilterSpec
{
    double transitionWidth = 2000.0; // Hz at referenceRate, width of the transition band
    double attenuation = -125.0;     // dB, stopband level (negative)
    double cutoffOffset = -1000.0;   // Hz at referenceRate, added to the lower rate's Nyquist frequency
    bool minimumPhase = true;        // convert the windowed-sinc prototype to minimum phase
    std::uint64_t fftOversize = 8;   // minimum-phase FFT length >= this times the filter length
    double referenceRate = 48000.0;  // Hz, the lower rate at which the two widths above hold as given

    // Transition width and cutoff as fractions of the lower rate's Nyquist frequency.
    double transitionFraction() const { return transitionWidth / (0.5 * referenceRate); }
    double cutoffFraction() const { return 1.0 + cutoffOffset / (0.5 * referenceRate); }
};
