/*
 * Checks with tables of cases how control values become text and how typed text becomes a value
 * again. Sign and unit prefix depend on the rounded number, not the raw one, so several rows sit
 * just beside a rounding edge.
 */
#include "editor/ValueText.h"

#include <gtest/gtest.h>

namespace
{
using ValueText::Unit;

// From 1000 Hz up the text changes to kHz with one decimal, even where decimals is 0: 999.4 rounds
// to 999 Hz, but 999.6 rounds to 1000 and so reads 1.0 kHz. 12.25 is exact in binary, so its row
// pins down that this tie rounds up to 12.3.
TEST(ValueText, writesEachValueWithItsUnitAndNoSignOnARoundedZero)
{
    const struct
    {
        double value;
        Unit unit;
        int decimals;
        const char* text;
    } cases[] = {
        {0.0, Unit::decibels, 1, "0.0 dB"},
        {-0.04, Unit::decibels, 1, "0.0 dB"},
        {-0.0, Unit::decibels, 1, "0.0 dB"},
        {-3.5, Unit::decibels, 1, "-3.5 dB"},
        {-30.0, Unit::decibels, 1, "-30.0 dB"},
        {12.25, Unit::decibels, 1, "12.3 dB"},
        {-60.0, Unit::decibels, 0, "-60 dB"},
        {-0.3, Unit::decibels, 0, "0 dB"},
        {80.0, Unit::hertz, 0, "80 Hz"},
        {999.4, Unit::hertz, 0, "999 Hz"},
        {999.6, Unit::hertz, 0, "1.0 kHz"}, // not "1000 Hz"
        {6500.0, Unit::hertz, 0, "6.5 kHz"},
        {8000.0, Unit::hertz, 0, "8.0 kHz"},
        {20000.0, Unit::hertz, 0, "20.0 kHz"},
        {100.0, Unit::milliseconds, 0, "100 ms"},
        {10.4, Unit::milliseconds, 0, "10 ms"},
        {8.0, Unit::factor, 0, "8x"},
        {35.4, Unit::percent, 0, "35%"},
        {35.4, Unit::signedPercent, 0, "+35%"},
        {-20.0, Unit::signedPercent, 0, "-20%"},
        {-0.3, Unit::signedPercent, 0, "0%"},
        {50.0, Unit::none, 0, "50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueText::format(c.value, c.unit, c.decimals), c.text) << c.value;
}

TEST(ValueText, signedTenthsShowTheSignOnlyAwayFromZero)
{
    // 0.04 rounds to 0.0 and so gets no plus, while 49.96 rounds up to +50.0.
    const struct
    {
        double value;
        const char* text;
    } cases[] = {{0.0, "0.0"},   {-0.0, "0.0"},  {-0.04, "0.0"},   {0.04, "0.0"},
                 {3.24, "+3.2"}, {-0.6, "-0.6"}, {-20.0, "-20.0"}, {49.96, "+50.0"}};
    for (const auto& c : cases)
        EXPECT_EQ(ValueText::signedTenths(c.value), c.text) << c.value;
}

TEST(ValueText, readsTypedValuesWithOrWithoutTheirUnit)
{
    // The unit asked for decides what a suffix means: "8k" is 8000 in hertz but 8 in decibels.
    // Text that holds no finite number, such as a bare unit, nothing at all or "inf", gives
    // nullopt instead of a zero.
    const struct
    {
        const char* typed;
        Unit unit;
        std::optional<double> value;
    } cases[] = {
        {"-3", Unit::decibels, -3.0},         {"-3 dB", Unit::decibels, -3.0},
        {" 2.5dB", Unit::decibels, 2.5},      {"8k", Unit::hertz, 8000.0},
        {"8.0 kHz", Unit::hertz, 8000.0},     {"8000 Hz", Unit::hertz, 8000.0},
        {"120ms", Unit::milliseconds, 120.0}, {"4x", Unit::factor, 4.0},
        {"8k", Unit::decibels, 8.0},          {"dB", Unit::decibels, std::nullopt},
        {"", Unit::none, std::nullopt},       {"inf", Unit::none, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueText::parse(c.typed, c.unit), c.value) << '"' << c.typed << '"';
}
} // namespace
