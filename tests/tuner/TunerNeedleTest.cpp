#include "tuner/TunerNeedle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>

namespace
{
constexpr double hop = 0.010;

std::optional<PitchReading> readingAt(double frequency, std::uint32_t attack)
{
    PitchReading r;
    r.frequency = frequency;
    r.clarity = 0.95;
    r.attack = attack;
    return r;
}

double centsOf(double f, double g)
{
    return 1200.0 * std::log2(f / g);
}

// Readings jittering by +-3 cents (uniform) around A2 + 4 cents: from half a
// second on the needle stays within 1 cent of +4 and moves less than half a
// cent from one update to the next.
TEST(TunerNeedle, jitterIsSmoothed)
{
    TunerNeedle needle(440.0);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> jitter(-3.0, 3.0);
    const double f = 110.0 * std::exp2(4.0 / 1200.0);
    double previous = 0.0, largestStep = 0.0, largestError = 0.0;
    for (int i = 0; i < 300; ++i)
    {
        needle.update(readingAt(f * std::exp2(jitter(random) / 1200.0), 1), hop);
        if (i >= 50)
        {
            largestStep = std::max(largestStep, std::abs(needle.cents() - previous));
            largestError = std::max(largestError, std::abs(needle.cents() - 4.0));
        }
        previous = needle.cents();
    }
    ASSERT_TRUE(needle.active());
    EXPECT_EQ(std::string(needle.note().name), "A");
    EXPECT_EQ(needle.note().octave, 2);
    EXPECT_LT(largestError, 1.0);
    EXPECT_LT(largestStep, 0.5);
}

// Two stray readings an octave up among steady ones do not move the needle
// by more than a tenth of a cent: the median of five drops them.
TEST(TunerNeedle, strayReadingsAreDropped)
{
    TunerNeedle needle(440.0);
    for (int i = 0; i < 30; ++i)
        needle.update(readingAt(82.41, 1), hop);
    const double before = needle.cents();
    for (int i = 0; i < 10; ++i)
        needle.update(readingAt(i == 4 || i == 6 ? 164.82 : 82.41, 1), hop);
    EXPECT_NEAR(needle.cents(), before, 0.1);
    EXPECT_EQ(std::string(needle.note().name), "E");
}

// A new attack jumps to its note at once; the same attack gliding to a new
// pitch is smoothed (one time constant closes 63 % of the gap).
TEST(TunerNeedle, newAttackJumpsSameAttackGlides)
{
    TunerNeedle needle(440.0);
    for (int i = 0; i < 30; ++i)
        needle.update(readingAt(110.0, 1), hop);
    needle.update(readingAt(146.83, 2), hop);
    EXPECT_EQ(std::string(needle.note().name), "D");
    EXPECT_NEAR(centsOf(needle.frequency(), 146.83), 0.0, 1.0e-9);

    // Same attack, 20 cents up: after the median has turned (3 updates) the
    // smoother closes 1 - exp(-t / 80 ms) of the gap.
    const double target = 146.83 * std::exp2(20.0 / 1200.0);
    for (int i = 0; i < 3; ++i)
        needle.update(readingAt(target, 2), hop);
    const double start = centsOf(needle.frequency(), 146.83);
    const int steps = static_cast<int>(std::lround(TunerNeedle::smoothingSeconds / hop));
    for (int i = 0; i < steps; ++i)
        needle.update(readingAt(target, 2), hop);
    const double expected = 20.0 - (20.0 - start) * std::exp(-steps * hop / TunerNeedle::smoothingSeconds);
    EXPECT_NEAR(centsOf(needle.frequency(), 146.83), expected, 1.0e-6);
}

// A pitch hovering at the quarter-tone between G and G# (+48..+53 cents from
// G) keeps showing G; beyond 55 cents it names G#.
TEST(TunerNeedle, noteIsHeldAcrossTheQuarterTone)
{
    TunerNeedle needle(440.0);
    const double g3 = 196.0;
    needle.update(readingAt(g3 * std::exp2(45.0 / 1200.0), 1), hop);
    for (int i = 0; i < 200; ++i)
    {
        const double cents = 48.0 + 5.0 * (i % 2);
        needle.update(readingAt(g3 * std::exp2(cents / 1200.0), 1), hop);
        ASSERT_EQ(std::string(needle.note().name), "G") << i;
    }
    for (int i = 0; i < 100; ++i)
        needle.update(readingAt(g3 * std::exp2(70.0 / 1200.0), 1), hop);
    EXPECT_EQ(std::string(needle.note().name), "G#");
    EXPECT_NEAR(needle.cents(), -30.0, 0.5);
}

// Without readings the needle holds for a second, then goes blank.
TEST(TunerNeedle, holdsThenBlanks)
{
    TunerNeedle needle(440.0);
    for (int i = 0; i < 10; ++i)
        needle.update(readingAt(329.63, 1), hop);
    for (int i = 0; i < 99; ++i)
        needle.update(std::nullopt, hop);
    EXPECT_TRUE(needle.active());
    EXPECT_EQ(std::string(needle.note().name), "E");
    needle.update(std::nullopt, hop);
    needle.update(std::nullopt, hop);
    EXPECT_FALSE(needle.active());
}

// Changing the reference keeps the frequency and re-reads the note: 440 Hz is
// A4 + 0 at 440, A4 + 39.80 cents at 430, A4 - 38.91 cents at 450.
TEST(TunerNeedle, referenceChangeReReadsTheNote)
{
    TunerNeedle needle(440.0);
    for (int i = 0; i < 5; ++i)
        needle.update(readingAt(440.0, 1), hop);
    EXPECT_NEAR(needle.cents(), 0.0, 1.0e-9);
    needle.setReference(430.0);
    EXPECT_NEAR(needle.cents(), 39.80, 0.005);
    EXPECT_NEAR(needle.frequency(), 440.0, 1.0e-9);
    needle.setReference(450.0);
    EXPECT_NEAR(needle.cents(), -38.91, 0.005);
    EXPECT_EQ(std::string(needle.note().name), "A");
    EXPECT_EQ(needle.note().octave, 4);
}
} // namespace
