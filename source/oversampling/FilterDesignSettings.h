#pragma once

#include <cstdint>

// Design settings shared by the anti-imaging and anti-aliasing filters.
struct FilterSpec
{
    double transitionWidth = 2000.0; // Hz, width of the transition band
    double attenuation = -125.0;     // dB, stopband level (negative)
    double cutoffOffset = -1000.0;   // Hz added to the lower rate's Nyquist frequency to form the cutoff
    bool minimumPhase = true;        // convert the windowed-sinc prototype to minimum phase
    std::uint64_t fftOversize = 8;   // minimum-phase FFT length >= this times the filter length
};
