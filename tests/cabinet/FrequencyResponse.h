#pragma once

#include "oversampling/AlignedBuffer.h"
#include "oversampling/FftwRealFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace frequencyResponse
{
constexpr double pi = 3.14159265358979323846;

// The response's spectrum at f (Hz) by a direct sum: sum h[n] e^(-j w n).
template <typename T> std::complex<double> at(const std::vector<T>& h, double rate, double f)
{
    const double w = 2.0 * pi * f / rate;
    std::complex<double> sum = 0.0;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> turn = 1.0;
    for (std::size_t n = 0; n < h.size(); ++n)
    {
        sum += static_cast<double>(h[n]) * turn;
        turn *= step;
        if (n % 1024 == 1023)
            turn = std::polar(1.0, -w * static_cast<double>(n + 1)); // keep the rotation exact
    }
    return sum;
}

template <typename T> double levelDb(const std::vector<T>& h, double rate, double f)
{
    return 20.0 * std::log10(std::abs(at(h, rate, f)));
}

// |H_k|^2 for k = 0..n/2 of the response zero-padded (or cut) to n points.
template <typename T> std::vector<double> powerSpectrum(const std::vector<T>& h, std::uint32_t n)
{
    FftwRealFft fft;
    fft.setSize(n);
    AlignedBuffer<double> x(n);
    for (std::size_t j = 0; j < std::min<std::size_t>(h.size(), n); ++j)
        x[j] = static_cast<double>(h[j]);
    fft.forward(x.data());
    std::vector<double> power(n / 2 + 1);
    power[0] = x[0] * x[0];
    power[n / 2] = x[1] * x[1];
    for (std::uint32_t k = 1; k < n / 2; ++k)
        power[k] = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    return power;
}
} // namespace frequencyResponse
