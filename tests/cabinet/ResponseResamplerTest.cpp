#include "cabinet/ResponseResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
const double pi = 3.14159265358979323846;

struct RatePair
{
    double from;
    double to;
};

std::string rateName(double rate)
{
    return std::to_string(static_cast<long>(rate));
}

// X(f) = sum_n x[n] e^(-j 2 pi f n / rate), summed in double with a rotating
// phasor, re-read from sin and cos every 1024 samples.
std::complex<double> dtft(const std::vector<float>& x, double f, double rate)
{
    const double w = 2.0 * pi * f / rate;
    const std::complex<double> step = std::polar(1.0, -w);
    std::complex<double> phasor = 1.0;
    std::complex<double> sum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        if (n % 1024 == 0)
            phasor = std::polar(1.0, -w * static_cast<double>(n));
        sum += static_cast<double>(x[n]) * phasor;
        phasor *= step;
    }
    return sum;
}

double db(double ratio)
{
    return 20.0 * std::log10(ratio);
}

ImpulseResponse mono(double rate, std::vector<float> samples)
{
    ImpulseResponse r;
    r.sampleRate = rate;
    r.channels.push_back(std::move(samples));
    return r;
}

std::vector<float> impulse()
{
    return {1.0f};
}

// sin(2 pi f t) e^(-t / tau), run until it has fallen by 120 dB.
std::vector<float> decayingSine(double rate, double f, double tau)
{
    const auto n = static_cast<std::size_t>(std::ceil(tau * std::log(1.0e6) * rate));
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double>(i) / rate;
        x[i] = static_cast<float>(std::sin(2.0 * pi * f * t) * std::exp(-t / tau));
    }
    return x;
}

// A tone of unit peak under a Kaiser window of beta 16 (sidelobes near -150 dB)
// lasting seconds: its main lobe spans 2 sqrt(16^2 + pi^2) / (2 pi seconds) Hz
// either side of f (104 Hz for 50 ms).
std::vector<float> windowedTone(double rate, double f, double seconds)
{
    const auto n = static_cast<std::size_t>(seconds * rate);
    auto i0 = [](double x)
    {
        double term = 1.0, sum = 1.0;
        for (int k = 1; k < 500 && term > sum * 1e-17; ++k)
        {
            term *= 0.25 * x * x / (static_cast<double>(k) * k);
            sum += term;
        }
        return sum;
    };
    const double beta = 16.0;
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double r = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
        const double w = i0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / i0(beta);
        x[i] = static_cast<float>(w * std::cos(2.0 * pi * f * static_cast<double>(i) / rate));
    }
    return x;
}

float peak(const std::vector<float>& x)
{
    float p = 0.0f;
    for (const float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

// ---------------------------------------------------------------------------
// In-band transfer: every source signal keeps its spectrum, delayed by the
// lead, at each frequency up to 0.45 x the lower rate.

enum class Signal
{
    impulse,
    sineLow,  // 100 Hz
    sineMid,  // 0.1 x the lower rate
    sineHigh, // 0.4 x the lower rate
};

struct TransferCase
{
    RatePair rates;
    Signal signal;
};

std::vector<float> makeSignal(Signal s, double rate, double lowerRate)
{
    switch (s)
    {
    case Signal::impulse:
        return impulse();
    case Signal::sineLow:
        return decayingSine(rate, 100.0, 0.004);
    case Signal::sineMid:
        return decayingSine(rate, 0.1 * lowerRate, 0.002);
    case Signal::sineHigh:
        return decayingSine(rate, 0.4 * lowerRate, 0.002);
    }
    return {};
}

class InBandTransfer : public ::testing::TestWithParam<TransferCase>
{
};

TEST_P(InBandTransfer, spectrumIsKeptUpToFortyFivePercentOfTheLowerRate)
{
    const auto [rates, signal] = GetParam();
    const double lowerRate = std::min(rates.from, rates.to);
    const ImpulseResponse source = mono(rates.from, makeSignal(signal, rates.from, lowerRate));
    const ImpulseResponse out = resampleResponse(source, rates.to);
    ASSERT_EQ(out.sampleRate, rates.to);
    const int lead = resamplingLead(rates.from, rates.to);

    double worstDb = 0.0;
    double worstPhase = 0.0;
    const int points = 48;
    for (int k = 0; k <= points; ++k)
    {
        // 20 Hz to the passband edge, log spaced
        const double edge = resamplingPassbandEdge * lowerRate;
        const double f = 20.0 * std::pow(edge / 20.0, static_cast<double>(k) / points);
        const std::complex<double> x = dtft(source.channels[0], f, rates.from);
        // undo the lead: source time 0 is output sample `lead`
        const std::complex<double> y =
            dtft(out.channels[0], f, rates.to) * std::polar(1.0, 2.0 * pi * f * lead / rates.to);
        const std::complex<double> ratio = y / x;
        worstDb = std::max(worstDb, std::fabs(db(std::abs(ratio))));
        worstPhase = std::max(worstPhase, std::fabs(std::arg(ratio)));
    }
    // The kernel's passband ripple is below 0.0001 dB; what the float samples
    // and the table's interpolation add stays far below the 0.1 dB bound.
    EXPECT_LT(worstDb, 0.1);
    // Linear phase: the response is only delayed, by exactly the lead.
    EXPECT_LT(worstPhase, 0.001);
    std::printf("    %s -> %s: worst in-band deviation %.2e dB, %.2e rad\n", rateName(rates.from).c_str(),
                rateName(rates.to).c_str(), worstDb, worstPhase);
}

const RatePair transferPairs[] = {{44100, 48000}, {48000, 44100},  {96000, 44100},  {8000, 768000},
                                  {768000, 8000}, {44100, 192000}, {192000, 48000}, {22050, 96000}};

std::vector<TransferCase> transferCases()
{
    std::vector<TransferCase> cases;
    for (const RatePair& r : transferPairs)
        for (const Signal s : {Signal::impulse, Signal::sineLow, Signal::sineMid, Signal::sineHigh})
            cases.push_back({r, s});
    return cases;
}

std::string transferName(const ::testing::TestParamInfo<TransferCase>& info)
{
    const char* names[] = {"Impulse", "Sine100Hz", "SineTenthOfLowerRate", "SineFourTenthsOfLowerRate"};
    return rateName(info.param.rates.from) + "To" + rateName(info.param.rates.to) +
           names[static_cast<int>(info.param.signal)];
}

INSTANTIATE_TEST_SUITE_P(RatesAndSignals, InBandTransfer, ::testing::ValuesIn(transferCases()), transferName);

// ---------------------------------------------------------------------------
// Lowering the rate: a tone between the target's Nyquist and the source's
// vanishes.

struct AliasCase
{
    RatePair rates;
    double toneOverTargetRate; // f / fo
};

class AliasRejection : public ::testing::TestWithParam<AliasCase>
{
};

TEST_P(AliasRejection, toneAboveTargetNyquistStaysBelowMinus100Db)
{
    const auto [rates, fraction] = GetParam();
    const double f = fraction * rates.to;
    // 50 ms: the tone's main lobe lies within 104 Hz of f, above the target's
    // Nyquist and below the source's.
    ASSERT_GT(f - 200.0, 0.5 * rates.to);
    ASSERT_LT(f + 200.0, 0.5 * rates.from);
    const ImpulseResponse source = mono(rates.from, windowedTone(rates.from, f, 0.05));
    const ImpulseResponse out = resampleResponse(source, rates.to);
    // A response keeps its spectrum, so with fi / fo times fewer samples a
    // passband tone would come out fi / fo times larger: that is the 0 dB
    // reference for the output's peak.
    const double passbandPeak = peak(source.channels[0]) * rates.from / rates.to;
    const double rejectionDb = db(peak(out.channels[0]) / passbandPeak);
    EXPECT_LT(rejectionDb, -100.0);
    std::printf("    %s -> %s, tone %.0f Hz: %.1f dB\n", rateName(rates.from).c_str(),
                rateName(rates.to).c_str(), f, rejectionDb);
}

INSTANTIATE_TEST_SUITE_P(DownwardPairs, AliasRejection,
                         ::testing::Values(AliasCase{{48000, 44100}, 0.51}, AliasCase{{48000, 44100}, 0.535},
                                           AliasCase{{96000, 44100}, 0.53}, AliasCase{{96000, 44100}, 0.9},
                                           AliasCase{{768000, 8000}, 0.53}, AliasCase{{768000, 8000}, 1.7},
                                           AliasCase{{768000, 8000}, 40.0}, AliasCase{{192000, 48000}, 0.75}),
                         [](const ::testing::TestParamInfo<AliasCase>& info)
                         {
                             return rateName(info.param.rates.from) + "To" + rateName(info.param.rates.to) +
                                    "Tone" + std::to_string(info.index);
                         });

// ---------------------------------------------------------------------------
// Raising the rate: the images of an in-band tone (at k fi +- f, read where
// they fall in the output band) stay below -100 dB.

struct ImageCase
{
    RatePair rates;
    double toneOverSourceRate; // f / fi
};

class ImageRejection : public ::testing::TestWithParam<ImageCase>
{
};

TEST_P(ImageRejection, imagesOfAnInBandToneStayBelowMinus100Db)
{
    const auto [rates, fraction] = GetParam();
    const double f = fraction * rates.from;
    const ImpulseResponse source = mono(rates.from, windowedTone(rates.from, f, 0.05));
    const ImpulseResponse out = resampleResponse(source, rates.to);
    const double toneLevel = std::abs(dtft(out.channels[0], f, rates.to));

    double worstDb = -400.0;
    int images = 0;
    // The first three pairs of images lie nearest the transition band.
    for (int k = 1; k <= 3; ++k)
        for (const double image : {k * rates.from - f, k * rates.from + f})
        {
            // where the image would fall in the output band
            double folded = std::fmod(image, rates.to);
            folded = std::min(folded, rates.to - folded);
            if (std::fabs(folded - f) < 1000.0)
                continue; // folded onto the tone itself: not separable
            ++images;
            for (double d = -300.0; d <= 300.0; d += 20.0)
                worstDb =
                    std::max(worstDb, db(std::abs(dtft(out.channels[0], folded + d, rates.to)) / toneLevel));
        }
    ASSERT_GT(images, 0);
    EXPECT_LT(worstDb, -100.0);
    std::printf("    %s -> %s, tone %.0f Hz: worst image %.1f dB\n", rateName(rates.from).c_str(),
                rateName(rates.to).c_str(), f, worstDb);
}

INSTANTIATE_TEST_SUITE_P(UpwardPairs, ImageRejection,
                         ::testing::Values(ImageCase{{44100, 48000}, 0.3}, ImageCase{{44100, 96000}, 0.4},
                                           ImageCase{{8000, 768000}, 0.4}, ImageCase{{8000, 768000}, 0.1},
                                           ImageCase{{22050, 96000}, 0.25}),
                         [](const ::testing::TestParamInfo<ImageCase>& info)
                         {
                             return rateName(info.param.rates.from) + "To" + rateName(info.param.rates.to) +
                                    "Tone" + std::to_string(info.index);
                         });

// ---------------------------------------------------------------------------

TEST(ResponseResampler, equalRatesCopyTheResponseExactly)
{
    ImpulseResponse source;
    source.sampleRate = 48000.0;
    source.channels = {decayingSine(48000.0, 440.0, 0.01), decayingSine(48000.0, 1234.0, 0.02)};
    source.channels[1].resize(source.channels[0].size());
    const ImpulseResponse out = resampleResponse(source, 48000.0);
    EXPECT_EQ(out.sampleRate, 48000.0);
    EXPECT_EQ(out.channels, source.channels);
    EXPECT_EQ(resamplingLead(48000.0, 48000.0), 0);
}

TEST(ResponseResampler, impulsePeaksAtTheLeadWithTheKernelsCentreScaledByTheRateRatio)
{
    // 8 kHz to 768 kHz is an integer ratio: an output instant falls on the
    // source impulse, where g(0) = 2 x 0.475, scaled by fi / fo.
    const ImpulseResponse out = resampleResponse(mono(8000.0, impulse()), 768000.0);
    const auto& y = out.channels[0];
    const auto top =
        std::max_element(y.begin(), y.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_EQ(top - y.begin(), resamplingLead(8000.0, 768000.0));
    EXPECT_EQ(resamplingLead(8000.0, 768000.0), resamplingHalfWidth * 96);
    EXPECT_FLOAT_EQ(*top, static_cast<float>(0.95 / 96.0));
    // the sum of the samples is the DC gain: 1 for a unit impulse
    double sum = 0.0;
    for (const float v : y)
        sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-5);
}

TEST(ResponseResampler, lengthCoversTheLeadTheSourceAndTheKernelsTail)
{
    for (const RatePair r : transferPairs)
    {
        const int n = 1000;
        const ImpulseResponse out = resampleResponse(mono(r.from, std::vector<float>(n, 0.5f)), r.to);
        const double lowerRate = std::min(r.from, r.to);
        const int expected =
            resamplingLead(r.from, r.to) +
            static_cast<int>(std::floor(((n - 1) / r.from + resamplingHalfWidth / lowerRate) * r.to)) + 1;
        EXPECT_EQ(out.length(), expected) << r.from << " -> " << r.to;
        // the kernel has died out at both ends
        // the kernel has died out at both ends: below -100 dB of the plateau
        const float plateau = 0.5f * static_cast<float>(r.from / r.to);
        EXPECT_LT(std::fabs(out.channels[0].front()), 1e-5f * plateau) << r.from << " -> " << r.to;
        EXPECT_LT(std::fabs(out.channels[0].back()), 1e-5f * plateau) << r.from << " -> " << r.to;
    }
}

TEST(ResponseResampler, stereoChannelsAreResampledAsTheyWouldBeAlone)
{
    const std::vector<float> left = decayingSine(44100.0, 300.0, 0.01);
    std::vector<float> right = decayingSine(44100.0, 7000.0, 0.003);
    right.resize(left.size());
    ImpulseResponse stereo;
    stereo.sampleRate = 44100.0;
    stereo.channels = {left, right};
    for (const double to : {48000.0, 22050.0})
    {
        const ImpulseResponse both = resampleResponse(stereo, to);
        ASSERT_EQ(both.channelCount(), 2);
        EXPECT_EQ(both.channels[0], resampleResponse(mono(44100.0, left), to).channels[0]);
        EXPECT_EQ(both.channels[1], resampleResponse(mono(44100.0, right), to).channels[0]);
    }
}

TEST(ResponseResampler, refusesRatesOutOfRangeAndMalformedResponses)
{
    EXPECT_THROW(resampleResponse(mono(48000.0, impulse()), 7999.0), std::invalid_argument);
    EXPECT_THROW(resampleResponse(mono(48000.0, impulse()), 768001.0), std::invalid_argument);
    EXPECT_THROW(resampleResponse(mono(4000.0, impulse()), 48000.0), std::invalid_argument);
    EXPECT_THROW(resampleResponse(mono(48000.0, {}), 44100.0), std::invalid_argument);
    ImpulseResponse uneven;
    uneven.sampleRate = 48000.0;
    uneven.channels = {{1.0f, 0.0f}, {1.0f}};
    EXPECT_THROW(resampleResponse(uneven, 44100.0), std::invalid_argument);
}
} // namespace
