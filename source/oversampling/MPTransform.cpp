/*
 * Replaces a sequence by its minimum-phase counterpart with four transforms in one buffer; the
 * free function copies a vector's taps into that buffer and takes the same number back.
 */
#include "MPTransform.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

void MPTransform::makeMinimumPhase()
{
    const std::uint32_t n = size;
    const std::uint32_t m = n / 2;
    double* x = data.data();

    transform(1);

    // log magnitude: DC and Nyquist are real, bins become (log|X|, 0)
    for (int e = 0; e < 2; ++e)
    {
        double magnitude = std::fabs(x[e]);
        if (magnitude == 0.0)
            magnitude = DBL_MIN;
        x[e] = std::log(magnitude);
    }
    for (std::uint32_t k = 1; k < m; ++k)
    {
        double power = x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
        if (power == 0.0)
            power = DBL_MIN;
        x[2 * k] = 0.5 * std::log(power);
        x[2 * k + 1] = 0.0;
    }

    transform(-1); // real cepstrum

    // c[0] and c[n/2] are their own mirror images, so they stay single while the others take on
    // the half that is zeroed next.
    for (std::uint32_t j = 1; j < m; ++j)
        x[j] *= 2.0;
    for (std::uint32_t j = m + 1; j < n; ++j)
        x[j] = 0.0;

    transform(1);

    // exp leaves DC and Nyquist positive, so a negative sign in the input's spectrum is not kept.
    for (int e = 0; e < 2; ++e)
        x[e] = std::exp(x[e]);
    for (std::uint32_t k = 1; k < m; ++k)
    {
        const double g = std::exp(x[2 * k]);
        const double phase = x[2 * k + 1];
        x[2 * k] = g * std::cos(phase);
        x[2 * k + 1] = g * std::sin(phase);
    }

    transform(-1);
}

void makeMinimumPhase(std::vector<double>& h, std::uint64_t fftSize)
{
    MPTransform mp;
    mp.setSize(static_cast<std::uint32_t>(fftSize));
    mp.data.clear();
    std::copy(h.begin(), h.end(), mp.data.begin());
    mp.makeMinimumPhase();
    // Only the first h.size() samples return to h; the rest of the result is dropped.
    std::copy(mp.data.begin(), mp.data.begin() + static_cast<std::ptrdiff_t>(h.size()), h.begin());
}
