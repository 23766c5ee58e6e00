#include "cabinet/MinimumPhase.h"
#include "cabinet/BuiltInCabinets.h"
#include "cabinet/CabinetModel.h"

#include "FrequencyResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace
{
// Impulse response of the minimum-phase system
// (1 - 0.9 z^-1)(1 + 0.5 z^-1) / (1 - 2 r cos(w) z^-1 + r^2 z^-2), r = 0.95,
// w = 0.3, when reflectZero is false; with reflectZero the first zero is
// moved outside the unit circle, (0.9 - z^-1): the same magnitude, mixed phase.
std::vector<double> poleZeroImpulse(std::size_t length, bool reflectZero)
{
    const double r = 0.95;
    const double w = 0.3;
    const double a1 = -2.0 * r * std::cos(w);
    const double a2 = r * r;
    // Numerator (b0 + b1 z^-1)(1 + 0.5 z^-1).
    const double b0 = reflectZero ? 0.9 : 1.0;
    const double b1 = reflectZero ? -1.0 : -0.9;
    const double num[3] = {b0, b1 + 0.5 * b0, 0.5 * b1};
    std::vector<double> y(length, 0.0);
    for (std::size_t n = 0; n < length; ++n)
    {
        double v = n < 3 ? num[n] : 0.0;
        if (n >= 1)
            v -= a1 * y[n - 1];
        if (n >= 2)
            v -= a2 * y[n - 2];
        y[n] = v;
    }
    return y;
}

std::vector<double> magnitudeOf(const std::vector<double>& h)
{
    const auto power = frequencyResponse::powerSpectrum(h, static_cast<std::uint32_t>(h.size()));
    std::vector<double> magnitude(power.size());
    for (std::size_t k = 0; k < power.size(); ++k)
        magnitude[k] = std::sqrt(power[k]);
    return magnitude;
}
} // namespace

TEST(MinimumPhase, gridSizeIsThePowerOfTwoSpanningTheTime)
{
    struct Case
    {
        double rate;
        double seconds;
        std::size_t size;
    };
    const Case cases[] = {{48000.0, 0.5, 32768}, {44100.0, 0.5, 32768},  {768000.0, 0.5, 524288},
                          {8000.0, 0.001, 64},   {96000.0, 1.0, 131072}, {65536.0, 1.0, 65536}};
    for (const auto& c : cases)
        EXPECT_EQ(minimumPhaseGridSize(c.rate, c.seconds), c.size) << c.rate << " Hz, " << c.seconds << " s";
}

TEST(MinimumPhase, recoversAKnownMinimumPhaseSystemFromItsMagnitudeAlone)
{
    // The magnitude is taken from the mixed-phase twin: only the minimum-phase
    // response (the zero inside the unit circle) has a causal cepstrum, and the
    // fold must find it sample for sample.
    constexpr std::size_t n = 4096; // the poles' 0.95^n has died by n / 2
    const auto minimum = poleZeroImpulse(n, false);
    const auto mixed = poleZeroImpulse(n, true);
    const auto result = minimumPhaseImpulse(magnitudeOf(mixed));
    ASSERT_EQ(result.size(), n);
    double worst = 0.0;
    for (std::size_t j = 0; j < n; ++j)
        worst = std::max(worst, std::fabs(result[j] - minimum[j]));
    EXPECT_LT(worst, 1e-10); // round-off of three FFTs of 4096 points on values near 10
    // The mixed-phase twin differs from it (the test would not see a fold
    // that returned its input's phase).
    EXPECT_GT(std::fabs(mixed[0] - minimum[0]), 0.05);
}

TEST(MinimumPhase, zerosAtDcAreTakenOutAndPutBackExactly)
{
    // (1 - z^-1)^2 times the minimum-phase pole-zero system: a high-pass
    // whose double zero at DC sits on the unit circle. Named, it is recovered
    // sample for sample; unnamed, the floor stands in for the zero and the
    // cepstrum's slow tail aliases into an error many times larger.
    constexpr std::size_t n = 4096;
    const auto inner = poleZeroImpulse(n, false);
    std::vector<double> expected(n, 0.0);
    for (std::size_t j = 0; j < n; ++j)
        expected[j] = inner[j] - 2.0 * (j >= 1 ? inner[j - 1] : 0.0) + (j >= 2 ? inner[j - 2] : 0.0);
    const auto magnitude = magnitudeOf(expected);

    auto worstError = [&expected](const std::vector<double>& h)
    {
        double worst = 0.0;
        for (std::size_t j = 0; j < h.size(); ++j)
            worst = std::max(worst, std::fabs(h[j] - expected[j]));
        return worst;
    };
    EXPECT_LT(worstError(minimumPhaseImpulse(magnitude, 2)), 1e-9);
    EXPECT_GT(worstError(minimumPhaseImpulse(magnitude, 0)), 1e-6);
}

TEST(MinimumPhase, cabinetMagnitudeIsReproducedInBand)
{
    // The 4x12's designed magnitude on a 0.68 s grid at 48 kHz, made minimum
    // phase, transformed back: the full-length response reproduces it bin by
    // bin; cut to its first 100 ms it still does within 0.02 dB wherever the
    // level is within 60 dB of the pass band (the cut drops a tail below -100 dB).
    constexpr double rate = 48000.0;
    constexpr std::size_t n = 32768;
    const auto magnitude = builtInCabinetMagnitude(2, rate, n);
    const auto impulse =
        minimumPhaseImpulse(magnitude, CabinetModel(builtInCabinetParameters(2)).zerosAtDc());
    const double top = *std::max_element(magnitude.begin(), magnitude.end());

    const auto full = frequencyResponse::powerSpectrum(impulse, n);
    std::vector<double> cut(impulse.begin(), impulse.begin() + static_cast<std::ptrdiff_t>(rate / 10));
    const auto shortened = frequencyResponse::powerSpectrum(cut, n);
    double worstFull = 0.0;
    double worstCut = 0.0;
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        const double f = static_cast<double>(k) * rate / n;
        if (f < 20.0 || f > 20000.0 || magnitude[k] < top * 1e-3)
            continue;
        const double asked = 20.0 * std::log10(magnitude[k]);
        worstFull = std::max(worstFull, std::fabs(10.0 * std::log10(full[k]) - asked));
        worstCut = std::max(worstCut, std::fabs(10.0 * std::log10(shortened[k]) - asked));
    }
    EXPECT_LT(worstFull, 1e-6);
    EXPECT_LT(worstCut, 0.02);
}

TEST(MinimumPhase, energyArrivesNoLaterThanInTheLinearPhaseResponse)
{
    // Among all causal responses of one magnitude the minimum-phase one has
    // the largest partial energy sum_{n<k} h[n]^2 for every k. The linear-phase
    // one (the zero-phase response centred in the buffer) is one such response.
    constexpr double rate = 48000.0;
    constexpr std::size_t n = 32768;
    const auto magnitude = builtInCabinetMagnitude(0, rate, n);
    const auto minimum =
        minimumPhaseImpulse(magnitude, CabinetModel(builtInCabinetParameters(0)).zerosAtDc());

    FftwRealFft fft;
    fft.setSize(static_cast<std::uint32_t>(n));
    AlignedBuffer<double> x(n);
    x[0] = magnitude[0];
    x[1] = magnitude[n / 2];
    for (std::size_t k = 1; k < n / 2; ++k)
        x[2 * k] = magnitude[k];
    fft.inverse(x.data());
    std::vector<double> linear(n);
    for (std::size_t j = 0; j < n; ++j)
        linear[(j + n / 2) % n] = x[j];

    double total = 0.0;
    for (const double v : minimum)
        total += v * v;
    double minimumSum = 0.0;
    double linearSum = 0.0;
    for (std::size_t j = 0; j < n; ++j)
    {
        minimumSum += minimum[j] * minimum[j];
        linearSum += linear[j] * linear[j];
        ASSERT_GE(minimumSum, linearSum - 1e-12 * total) << "sample " << j;
    }
    // Half the energy within the first 2 ms (the linear-phase one holds none there).
    double early = 0.0;
    for (std::size_t j = 0; j < static_cast<std::size_t>(0.002 * rate); ++j)
        early += minimum[j] * minimum[j];
    EXPECT_GT(early, 0.5 * total);
}

TEST(MinimumPhase, builtInGridLeavesNoCepstralAliasingAboveMinus100Db)
{
    // The built-in grid against one four times finer: the first 200 ms agree
    // within 1e-5 of the peak, 20 dB below the -80 dB at which the responses
    // are cut. Measured: -118 dB at 8 kHz (where Nyquist falls in the
    // break-up, the log magnitude's kink there aliases as 1 / N^2), -167 dB
    // at 48 kHz.
    const int zeros = CabinetModel(builtInCabinetParameters(3)).zerosAtDc();
    for (const double rate : {8000.0, 48000.0})
    {
        const std::size_t n = minimumPhaseGridSize(rate, builtInCabinetGridSeconds);
        const auto coarse = minimumPhaseImpulse(builtInCabinetMagnitude(3, rate, n), zeros);
        const auto fine = minimumPhaseImpulse(builtInCabinetMagnitude(3, rate, 4 * n), zeros);
        double peak = 0.0;
        for (const double v : fine)
            peak = std::max(peak, std::fabs(v));
        double worst = 0.0;
        for (std::size_t j = 0; j < static_cast<std::size_t>(0.2 * rate); ++j)
            worst = std::max(worst, std::fabs(coarse[j] - fine[j]));
        EXPECT_LT(worst, 1e-5 * peak) << rate << " Hz";
    }
}

TEST(MinimumPhase, rejectsAGridWithoutNyquistOrWithoutLevel)
{
    EXPECT_THROW(minimumPhaseImpulse({1.0}), std::invalid_argument);
    EXPECT_THROW(minimumPhaseImpulse({0.0, 0.0, 0.0}), std::invalid_argument);
    EXPECT_THROW(minimumPhaseImpulse({1.0, 1.0, 1.0}, -1), std::invalid_argument);
}
