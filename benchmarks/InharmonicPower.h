#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The power of everything in x that is not a harmonic of a whole-hertz tone
// (aliases, noise) against the whole output's power, in dB, over the n
// samples from `first` of a signal at n Hz (one second: every harmonic and
// every alias falls on a bin of the transform, so the two are told apart
// exactly). The mean is left out of both.
inline double inharmonicPowerDb(const std::vector<float>& x, int first, int tone, int n = 48000)
{
    constexpr double pi = 3.14159265358979323846;
    double mean = 0.0;
    for (int i = 0; i < n; ++i)
        mean += x[static_cast<std::size_t>(first + i)];
    mean /= n;
    double total = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double d = x[static_cast<std::size_t>(first + i)] - mean;
        total += d * d;
    }
    total /= n;
    double harmonics = 0.0;
    for (int f = tone; f < n / 2; f += tone)
    {
        // Goertzel: a sinusoid of amplitude A in bin f has power A^2 / 2 = 2 |X(f)|^2 / n^2.
        const double w = 2.0 * pi * f / n;
        const double c = 2.0 * std::cos(w);
        double s1 = 0.0, s2 = 0.0;
        for (int i = 0; i < n; ++i)
        {
            const double s0 = (x[static_cast<std::size_t>(first + i)] - mean) + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        harmonics += 2.0 * (s1 * s1 + s2 * s2 - c * s1 * s2) / (static_cast<double>(n) * n);
    }
    return 10.0 * std::log10(std::max(total - harmonics, 1e-30) / total);
}
