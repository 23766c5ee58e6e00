/*
 * Checks six piecewise-linear device tables against reference numbers, using their read accessors
 * and evaluate(). Two parameterised suites draw on value lists: one compares grid layout and end
 * values, the other takes the four push-pull tables through their reference readings and then
 * samples between neighbouring readings to see that the current keeps its direction. The knee and
 * shunt tables also get plain tests, one against tanh and one against current limits and a few
 * known currents. Tolerances follow from float storage, chord error or the precision of the
 * references, so a change of grid or storage type affects them too.
 */
#include "models/DeviceTables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace
{
// The domain's end is not a field because it follows from the grid: for "EL34A", -100 + 1999 /
// 9.995 gives 100.
struct HeaderCase
{
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores.
    const char* name;
    // Not owned: copying a case copies the pointer, and the table has to outlive the tests.
    const PwlTable* table;
    float origin;
    int segments;
    float scale;
    double atOrigin; // value of the first segment's line at the origin
    double atEnd;    // value of the last segment's line at the domain's end
    double relative; // tolerance on the end values
};

class PowerAmpTableHeader : public ::testing::TestWithParam<HeaderCase>
{
};

TEST_P(PowerAmpTableHeader, headerAndEndValuesAreAsSpecified)
{
    const HeaderCase& c = GetParam();
    // Exact comparison works here because the expected origin and scale are floats as well. A
    // double 9.995 would not equal 9.995f, since the number has no exact binary form.
    EXPECT_EQ(c.table->origin(), c.origin);
    EXPECT_EQ(c.table->segmentCount(), c.segments);
    EXPECT_EQ(c.table->scale(), c.scale);
    // Scale is segments per unit of input, so dividing by it gives the domain's width. For the
    // shunt 1000 / 31.25 = 32, which puts the end at -16 + 32 = 16.
    const double end = c.origin + c.segments / static_cast<double>(c.scale);
    // The tolerance scales with the expected value because the end values run from 3.189e-15 to
    // 6.528. An absolute tolerance wide enough for the largest would accept almost anything for
    // the smallest.
    EXPECT_NEAR(c.table->evaluate(static_cast<double>(c.origin)), c.atOrigin,
                c.relative * std::fabs(c.atOrigin));
    // This input sits on the upper edge of the last segment, where a plain index calculation gives
    // the segment count, one past the last index. The expected value belongs to the last segment's
    // line.
    EXPECT_NEAR(c.table->evaluate(end), c.atEnd, c.relative * std::fabs(c.atEnd));
}

INSTANTIATE_TEST_SUITE_P(
    PowerAmpTables, PowerAmpTableHeader,
    // The chords pass through the curve at the domain's ends, so the end values are
    // those of the curve up to float storage (where intercept and slope cancel, a
    // few 1e-7 relative); the shunt's end values are known to four digits only.
    ::testing::Values(
        HeaderCase{"EL34A", &PushPullTableEL34A, -100.0f, 1999, 9.995f, 2.113e-08, 0.4595, 1e-5},
        HeaderCase{"EL34B", &PushPullTableEL34B, -100.0f, 1999, 9.995f, 0.4663, 3.189e-15, 1e-5},
        HeaderCase{"SixL6A", &PushPullTable6L6A, -50.0f, 1999, 19.99f, 3.126e-06, 0.2792, 1e-5},
        HeaderCase{"SixL6B", &PushPullTable6L6B, -50.0f, 1999, 19.99f, 0.2829, 1.097e-08, 1e-5},
        HeaderCase{"Knee", &KneeTable, -15.0f, 1999, 66.63333f, 1.5707963, -1.5707963, 1e-6},
        HeaderCase{"Shunt", &SpeakerShuntTable, -16.0f, 1000, 31.25f, -6.528, 6.528, 1e-4}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

struct PushPullCase
{
    const char* name;
    const PwlTable* table;
    // Must be sorted by rising drive, because the direction check treats neighbours as the two
    // ends of an interval. Currents must not be negative, since the tolerance adds a fraction of
    // the current without taking its magnitude.
    std::vector<std::pair<double, double>> points; // drive, current in A
};

class PushPullReference : public ::testing::TestWithParam<PushPullCase>
{
};

TEST_P(PushPullReference, passesThroughEveryReferencePointAndIsMonotonicBetweenThem)
{
    const PushPullCase& c = GetParam();
    for (const auto& [x, current] : c.points)
    {
        // The stored chords pass through every reading; what is left is the
        // rounding of the segment's intercept and slope to float, at most half
        // an ulp of each (2^-24 relative), and the generator's 1e-12 residue.
        const int s = c.table->segmentOf(x);
        // Intercept and slope * x can be large with opposite signs and nearly cancel, so the error
        // depends on their separate magnitudes and not on the small current left over. The segment
        // has to be the one evaluate() uses for x, or the bound would describe another line.
        const double rounding =
            (std::fabs(c.table->intercept(s)) + std::fabs(c.table->slope(s) * x)) * 0x1p-24;
        EXPECT_NEAR(c.table->evaluate(x), current, rounding + 1e-12 * current) << c.name << " at " << x;
    }
    // Writing the condition as i + 1 < size keeps an empty list from wrapping the unsigned size.
    for (size_t i = 0; i + 1 < c.points.size(); ++i)
    {
        const double x0 = c.points[i].first, x1 = c.points[i + 1].first;
        // This happens for "EL34A" between 20 and 30, where both readings are 0.4599.
        if (c.points[i + 1].second == c.points[i].second)
            continue; // a flat run between equal readings has no direction to keep
        // Direction is taken per interval because a table can turn round: "EL34A" climbs to 0.4599
        // at 20, then drops to 0.4595 between 30 and 100.
        const double direction = c.points[i + 1].second > c.points[i].second ? 1.0 : -1.0;
        double previous = c.table->evaluate(x0);
        for (int step = 1; step <= 400; ++step)
        {
            // Each interval gets 400 steps whatever its width, so the sampling density varies. For
            // the EL34 tables, 14 to 14.5 is sampled every 0.00125, about 80 times per segment,
            // while -100 to 0 is sampled every 0.25, about two and a half segments apart.
            const double value = c.table->evaluate(x0 + (x1 - x0) * step / 400.0);
            // No sample moves against the readings' direction, beyond the jitter of
            // float-stored lines (about 1e-7 of the current) on the flat stretches.
            EXPECT_GE((value - previous) * direction, -1e-7 * std::fabs(value))
                << c.name << " between " << x0 << " and " << x1;
            previous = value;
        }
    }
}

// The first and last readings of each table repeat the end values in the header cases, so both
// lists have to change together. Readings are closest where the current changes fastest, at
// half-unit spacing from 14 to 18 for the EL34 tables and from 0 to 3 for the 6L6 tables.
INSTANTIATE_TEST_SUITE_P(PowerAmpTables, PushPullReference,
                         ::testing::Values(PushPullCase{"EL34A",
                                                        &PushPullTableEL34A,
                                                        {{-100, 2.113e-08},
                                                         {0, 7.076e-08},
                                                         {10, 8.396e-08},
                                                         {11, 3.811e-07},
                                                         {12, 6.282e-06},
                                                         {13, 0.0001042},
                                                         {14, 0.001214},
                                                         {14.5, 0.004003},
                                                         {15, 0.0124},
                                                         {15.5, 0.03435},
                                                         {16, 0.07963},
                                                         {16.5, 0.1525},
                                                         {17, 0.2541},
                                                         {17.5, 0.3737},
                                                         {18, 0.4547},
                                                         {19, 0.459},
                                                         {20, 0.4599},
                                                         {30, 0.4599},
                                                         {100, 0.4595}}},
                                           PushPullCase{"EL34B",
                                                        &PushPullTableEL34B,
                                                        {{-100, 0.4663},
                                                         {0, 0.4653},
                                                         {10, 0.4651},
                                                         {11, 0.4622},
                                                         {12, 0.4569},
                                                         {13, 0.3422},
                                                         {14, 0.1312},
                                                         {14.5, 0.06525},
                                                         {15, 0.02622},
                                                         {15.5, 0.009105},
                                                         {16, 0.002933},
                                                         {16.5, 0.0009224},
                                                         {17, 0.0002922},
                                                         {17.5, 9.323e-05},
                                                         {18, 2.687e-05},
                                                         {19, 2.679e-06},
                                                         {20, 1.248e-06},
                                                         {30, 6.964e-08},
                                                         {100, 3.189e-15}}},
                                           PushPullCase{"SixL6A",
                                                        &PushPullTable6L6A,
                                                        {{-50, 3.126e-06},
                                                         {-5, 3.922e-06},
                                                         {-3, 8.805e-06},
                                                         {-2, 4.788e-05},
                                                         {-1, 0.0002836},
                                                         {0, 0.001487},
                                                         {0.5, 0.003331},
                                                         {1, 0.007303},
                                                         {1.5, 0.01533},
                                                         {2, 0.03024},
                                                         {2.5, 0.05542},
                                                         {3, 0.09224},
                                                         {4, 0.2039},
                                                         {5, 0.2786},
                                                         {10, 0.2793},
                                                         {50, 0.2792}}},
                                           PushPullCase{"SixL6B",
                                                        &PushPullTable6L6B,
                                                        {{-50, 0.2829},
                                                         {-5, 0.2828},
                                                         {-3, 0.2813},
                                                         {-2, 0.278},
                                                         {-1, 0.1707},
                                                         {0, 0.06936},
                                                         {0.5, 0.03806},
                                                         {1, 0.01928},
                                                         {1.5, 0.009254},
                                                         {2, 0.004279},
                                                         {2.5, 0.001954},
                                                         {3, 0.0008955},
                                                         {4, 0.0002023},
                                                         {5, 5.62e-05},
                                                         {10, 1.512e-05},
                                                         {50, 1.097e-08}}}),
                         [](const ::testing::TestParamInfo<PushPullCase>& info)
                         { return std::string(info.param.name); });

// Only grid points are compared, because between them a chord departs from the curve by up to
// about 0.015^2 / 8 * 1.21 = 3.4e-5, far more than the 2e-7 allowed here.
TEST(KneeTable, followsMinusHalfPiTanhAtEveryGridPoint)
{
    const double step = 30.0 / 1999.0;
    // The upper bound is inclusive because 1999 segments have 2000 end points; s = 1999 lands on x
    // = 15, the domain's end.
    for (int s = 0; s <= 1999; ++s)
    {
        const double x = -15.0 + s * step;
        // Float storage of intercept and slope: a few 1e-8 absolute at |x| <= 15.
        EXPECT_NEAR(KneeTable.evaluate(x), -1.5707963267948966 * std::tanh(x), 2e-7) << "at " << x;
    }
}

TEST(SpeakerShuntTable, isPracticallyOpenBelowEightVoltsAndConductsAboveTen)
{
    // At zero input a line yields its intercept alone, so exact equality requires that intercept
    // to be stored as exactly zero. Zero volts falls on a segment boundary, (0 + 16) * 31.25 =
    // 500.
    EXPECT_EQ(SpeakerShuntTable.evaluate(0.0), 0.0);
    // A step of 0.25 is exact in binary, so the loop reaches -8, 0 and 8 without drift. The 1e-5 A
    // limit at 8 V corresponds to more than 800 kOhm.
    for (double v = -8.0; v <= 8.0; v += 0.25)
    {
        EXPECT_LT(std::fabs(SpeakerShuntTable.evaluate(v)), 1e-5) << "at " << v;
        // Odd curve; float rounding of the stored lines is the only asymmetry.
        EXPECT_NEAR(SpeakerShuntTable.evaluate(-v), -SpeakerShuntTable.evaluate(v), 1e-9);
    }
    // Chord sag at 0.032 V spacing on a curve of slope up to 1 S: well under 1 mA.
    const std::pair<double, double> reference[] = {
        {10.0, 0.752}, {12.0, 2.622}, {16.0, 6.528}, {-12.0, -2.622}};
    // 10 V lies halfway along a segment, (10 + 16) * 31.25 = 812.5, where chord sag counts most,
    // while 12, 16 and -12 V fall on segment boundaries.
    for (const auto& [v, current] : reference)
        EXPECT_NEAR(SpeakerShuntTable.evaluate(v), current, 1e-3) << "at " << v;
}
} // namespace
