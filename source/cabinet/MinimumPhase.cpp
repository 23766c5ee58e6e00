#include "MinimumPhase.h"

#include "oversampling/AlignedBuffer.h"
#include "oversampling/FftwRealFft.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

std::size_t minimumPhaseGridSize(double sampleRate, double seconds)
{
    const double wanted = sampleRate * seconds;
    std::size_t n = 64;
    while (static_cast<double>(n) < wanted)
        n *= 2;
    return n;
}

std::vector<double> minimumPhaseImpulse(const std::vector<double>& asked, int zerosAtDc, double floor,
                                        const DesignCancel& cancel)
{
    if (asked.size() < 2)
        throw std::invalid_argument("minimumPhaseImpulse: the grid needs DC and Nyquist at least");
    if (zerosAtDc < 0)
        throw std::invalid_argument("minimumPhaseImpulse: a negative number of zeros");
    const std::size_t m = asked.size() - 1;
    const std::size_t n = 2 * m;
    constexpr double pi = 3.14159265358979323846;

    // |H| / |2 sin(w / 2)|^n. At DC the quotient's limit: it is even in w,
    // R(w) = R0 + a w^2 + ..., so R0 = (4 R(w1) - R(2 w1)) / 3.
    std::vector<double> magnitude(asked);
    if (zerosAtDc > 0)
    {
        for (std::size_t k = 1; k <= m; ++k)
        {
            if (k % 4096 == 0) // the loops over the grid check every few hundred microseconds
                cancel.check();
            magnitude[k] /=
                std::pow(2.0 * std::sin(pi * static_cast<double>(k) / static_cast<double>(n)), zerosAtDc);
        }
        magnitude[0] = m >= 2 ? (4.0 * magnitude[1] - magnitude[2]) / 3.0 : magnitude[1];
    }
    const double largest = *std::max_element(magnitude.begin(), magnitude.end());
    if (!(largest > 0.0) || !std::isfinite(largest))
        throw std::invalid_argument("minimumPhaseImpulse: the magnitude must be finite and not all zero");
    const double lowest = largest * floor;
    auto logOf = [lowest](double v) { return std::log(std::max(v, lowest)); };

    // FftwRealFft's packed half spectrum: x[0] DC, x[1] Nyquist, then (re, im)
    // pairs for bins 1..m-1. Its forward and inverse are an exact pair, which
    // is all the fold needs (the conjugation conventions cancel).
    FftwRealFft fft;
    fft.setSize(static_cast<std::uint32_t>(n));
    AlignedBuffer<double> x(n);
    x[0] = logOf(magnitude[0]);
    x[1] = logOf(magnitude[m]);
    for (std::size_t k = 1; k < m; ++k)
    {
        if (k % 4096 == 0)
            cancel.check();
        x[2 * k] = logOf(magnitude[k]);
        x[2 * k + 1] = 0.0;
    }
    fft.inverse(x.data()); // real cepstrum
    cancel.check();

    for (std::size_t j = 1; j < m; ++j)
        x[j] *= 2.0;
    for (std::size_t j = m + 1; j < n; ++j)
        x[j] = 0.0;

    fft.forward(x.data()); // log|H| + j arg(H_min)
    cancel.check();
    x[0] = std::exp(x[0]);
    x[1] = std::exp(x[1]);
    for (std::size_t k = 1; k < m; ++k)
    {
        if (k % 4096 == 0)
            cancel.check();
        const double g = std::exp(x[2 * k]);
        const double phase = x[2 * k + 1];
        x[2 * k] = g * std::cos(phase);
        x[2 * k + 1] = g * std::sin(phase);
    }
    fft.inverse(x.data());
    cancel.check();

    // Times (1 - z^-1)^n, circularly: the grid's spectrum times (1 - e^-jw)^n.
    std::vector<double> h(x.begin(), x.end());
    for (int z = 0; z < zerosAtDc; ++z)
    {
        const double last = h[n - 1];
        for (std::size_t j = n - 1; j > 0; --j)
            h[j] -= h[j - 1];
        h[0] -= last;
    }
    return h;
}
