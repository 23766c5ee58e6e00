#include "cabinet/BuiltInCabinets.h"

#include "FrequencyResponse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <tuple>

namespace
{
double peakOf(const std::vector<float>& h)
{
    float peak = 0.0f;
    for (const float v : h)
        peak = std::max(peak, std::fabs(v));
    return peak;
}
} // namespace

TEST(BuiltInCabinets, fourDesignsInTheChoiceListsOrder)
{
    ASSERT_EQ(builtInCabinetCount(), 4);
    EXPECT_STREQ(builtInCabinetName(0), "1x12 Open Back");
    EXPECT_STREQ(builtInCabinetName(1), "2x12 Open Back");
    EXPECT_STREQ(builtInCabinetName(2), "4x12 Closed Back");
    EXPECT_STREQ(builtInCabinetName(3), "4x12 Off Axis");
    EXPECT_EQ(builtInCabinetName(-1), nullptr);
    EXPECT_EQ(builtInCabinetName(4), nullptr);
    EXPECT_THROW(builtInCabinetResponse(4, 48000.0), std::out_of_range);
    EXPECT_THROW(builtInCabinetResponse(0, 7999.0), std::out_of_range);
    EXPECT_THROW(builtInCabinetResponse(0, 768001.0), std::out_of_range);
}

TEST(BuiltInCabinets, designsMatchTheirDescriptions)
{
    const auto open1 = builtInCabinetParameters(0);
    const auto open2 = builtInCabinetParameters(1);
    const auto closed = builtInCabinetParameters(2);
    const auto offAxis = builtInCabinetParameters(3);
    EXPECT_TRUE(open1.enclosure.openBack);
    EXPECT_EQ(open1.enclosure.columns * open1.enclosure.rows, 1);
    EXPECT_TRUE(open2.enclosure.openBack);
    EXPECT_EQ(open2.enclosure.columns * open2.enclosure.rows, 2);
    EXPECT_FALSE(closed.enclosure.openBack);
    EXPECT_EQ(closed.enclosure.columns * closed.enclosure.rows, 4);
    // The off-axis design is the same 4x12 with the capsule further away and off the axis.
    EXPECT_FALSE(offAxis.enclosure.openBack);
    EXPECT_EQ(offAxis.enclosure.columns * offAxis.enclosure.rows, 4);
    EXPECT_EQ(std::memcmp(&offAxis.speaker, &closed.speaker, sizeof(closed.speaker)), 0);
    EXPECT_GT(offAxis.microphone.distance, closed.microphone.distance);
    EXPECT_GT(offAxis.microphone.angle, closed.microphone.angle + 0.3);
    // The 4x12's thump: Small's closed-box resonance at 100-120 Hz.
    const CabinetModel model(closed);
    EXPECT_GT(model.alignmentFrequency(), 100.0);
    EXPECT_LT(model.alignmentFrequency(), 120.0);
}

class BuiltInCabinetAtRate : public ::testing::TestWithParam<std::tuple<int, double>>
{
};

TEST_P(BuiltInCabinetAtRate, isAFiniteMinimumPhaseResponseOfTheSameShapeAsAt48kHz)
{
    const int index = std::get<0>(GetParam());
    const double rate = std::get<1>(GetParam());
    const ImpulseResponse response = builtInCabinetResponse(index, rate);
    ASSERT_EQ(responseProblem(response), nullptr);
    ASSERT_EQ(response.channelCount(), 1);
    EXPECT_EQ(response.sampleRate, rate);
    const auto& h = response.channels[0];

    // Scaled to a peak of 1; 15 to 200 ms long (the tail below -80 dB is cut).
    EXPECT_NEAR(peakOf(h), 1.0, 1e-6);
    const double seconds = response.length() / rate;
    EXPECT_GE(seconds, 0.015);
    EXPECT_LE(seconds, builtInCabinetMaximumSeconds + 1.0 / rate);

    // Minimum phase: the peak comes within the first 2 ms.
    const auto peakAt =
        std::max_element(h.begin(), h.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_LT(static_cast<double>(peakAt - h.begin()) / rate, 0.002);

    // The shape against 1 kHz at 100 Hz and 3 kHz matches 48 kHz within 0.1 dB
    // (the peak scaling differs between rates, so levels are taken against 1 kHz).
    const ImpulseResponse reference = builtInCabinetResponse(index, 48000.0);
    const auto& g = reference.channels[0];
    using frequencyResponse::levelDb;
    for (const double f : {100.0, 3000.0})
    {
        const double here = levelDb(h, rate, f) - levelDb(h, rate, 1000.0);
        const double there = levelDb(g, 48000.0, f) - levelDb(g, 48000.0, 1000.0);
        EXPECT_NEAR(here, there, 0.1) << f << " Hz";
    }
    // The length in time hardly depends on the rate.
    EXPECT_NEAR(seconds, reference.length() / 48000.0, 0.15 * reference.length() / 48000.0);
}

INSTANTIATE_TEST_SUITE_P(AllRates, BuiltInCabinetAtRate,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3),
                                            ::testing::Values(8000.0, 44100.0, 48000.0, 96000.0, 192000.0,
                                                              768000.0)),
                         [](const ::testing::TestParamInfo<std::tuple<int, double>>& info)
                         {
                             return "cabinet" + std::to_string(std::get<0>(info.param)) + "At" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

TEST(BuiltInCabinets, fizzOfADistortedGuitarIsRemoved)
{
    // A distorted guitar without a cabinet: level flat from the low E string
    // (a second-order high-pass at 80 Hz) to 1 kHz, then falling 6 dB per
    // octave, as the harmonics of a hard-clipped wave (1/n) do:
    //   S(f) = (f/80)^4 / (1 + (f/80)^4) / (1 + (f/1000)^2)   (power)
    // Measured on the 48 kHz response's 65536-point FFT: the energy of S |H|^2
    // between 6 and 12 kHz, and from 12 kHz to Nyquist, against the total
    // from 20 Hz to Nyquist. Printed figures at the time of writing (dB):
    //   1x12 Open -29.0 / -69.9, 2x12 Open -30.4 / -69.6,
    //   4x12 Closed -30.1 / -69.6, 4x12 Off Axis -44.4 / -91.4.
    constexpr double rate = 48000.0;
    constexpr std::uint32_t n = 65536;
    double closedBand = 0.0;
    for (int i = 0; i < builtInCabinetCount(); ++i)
    {
        const auto power = frequencyResponse::powerSpectrum(builtInCabinetResponse(i, rate).channels[0], n);
        double total = 0.0;
        double fizz = 0.0;
        double air = 0.0;
        for (std::uint32_t k = 1; k <= n / 2; ++k)
        {
            const double f = k * rate / n;
            const double e4 = std::pow(f / 80.0, 4.0);
            const double weighted = power[k] * e4 / (1.0 + e4) / (1.0 + (f / 1000.0) * (f / 1000.0));
            if (f >= 20.0)
                total += weighted;
            if (f >= 6000.0 && f < 12000.0)
                fizz += weighted;
            if (f >= 12000.0)
                air += weighted;
        }
        const double fizzDb = 10.0 * std::log10(fizz / total);
        const double airDb = 10.0 * std::log10(air / total);
        std::printf("%-18s 6-12 kHz %6.1f dB, above 12 kHz %6.1f dB\n", builtInCabinetName(i), fizzDb, airDb);
        EXPECT_LT(fizzDb, -28.0) << builtInCabinetName(i);
        EXPECT_LT(airDb, -60.0) << builtInCabinetName(i);
        // The on-axis designs keep some top: the band is not simply gone.
        if (i < 3)
        {
            EXPECT_GT(fizzDb, -36.0) << builtInCabinetName(i);
        }
        if (i == 2)
            closedBand = fizzDb;
        // Off the axis and further away: darker than the close 4x12.
        if (i == 3)
        {
            EXPECT_LT(fizzDb, closedBand - 6.0);
        }
    }
}

TEST(BuiltInCabinets, topOctavesAtHighRatesKeepFalling)
{
    // Designed on the rate's own grid up to its Nyquist frequency: nothing is
    // folded back, the level falls by at least 24 dB per octave above 12 kHz
    // down to the float samples' floor.
    constexpr double rate = 192000.0;
    for (int i = 0; i < builtInCabinetCount(); ++i)
    {
        const ImpulseResponse response = builtInCabinetResponse(i, rate);
        const auto& h = response.channels[0];
        const double reference = frequencyResponse::levelDb(h, rate, 1000.0);
        double previous = frequencyResponse::levelDb(h, rate, 12000.0) - reference;
        for (const double f : {24000.0, 48000.0})
        {
            const double level = frequencyResponse::levelDb(h, rate, f) - reference;
            EXPECT_LT(level, previous - 24.0) << builtInCabinetName(i) << ", " << f << " Hz";
            previous = level;
        }
        EXPECT_LT(frequencyResponse::levelDb(h, rate, 90000.0) - reference, -120.0) << builtInCabinetName(i);
    }
}
