#pragma once

#include <cstddef>
#include <vector>

// Modified Bessel function of the first kind, order zero.
double besselI0(double x);

// w[i] = I0(beta * sqrt(1 - (2i/(N-1) - 1)^2)) / I0(beta), i = 0..N-1; a
// single-point window is 1.
std::vector<double> kaiserWindow(std::size_t length, double beta);

// The windowed-sinc low-pass of `length` taps, symmetric about
// (length - 1) / 2, with d = 2 cutoff / rate: h[i] = d sinc(pi d (i - centre))
// times the Kaiser window of shape beta.
std::vector<double> kaiserLowPass(std::size_t length, double d, double beta);

// Kaiser's empirical length and shape for a low-pass with stopband attenuation
// A (dB, positive) and transition width deltaOmega (radians per sample).
struct KaiserParameters
{
    std::size_t length;
    double beta;
};
KaiserParameters kaiserParameters(double attenuationDb, double deltaOmega);
