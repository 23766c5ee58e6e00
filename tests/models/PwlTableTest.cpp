/*
 * Checks which segment of a piecewise-linear table a lookup picks and the value and slope it then
 * gives, in double and in float. One parameterised test runs the ordinary, edge and infinite
 * arguments against a line computed independently; NaN has its own test. The last test holds the
 * curve form to the table's results on the same four lines.
 */
#include "models/PwlTable.h"
#include "models/PwlCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Four segments of width 0.25 on [0, 1): y = s + (s + 1) * x in segment s, so
// the segment picked is visible in both intercept and slope. Exact binary values.
constexpr float testData[3 + 2 * 4] = {0.0f, 4.0f, 4.0f, 0.0f, 1.0f, 1.0f, 2.0f, 2.0f, 3.0f, 3.0f, 4.0f};
const PwlTable table{testData};

double lineOf(int s, double x)
{
    // Segment 3 at x = 0.9 gives 3 + 4 * 0.9 = 6.6. Outside [0, 1) only the segment is clamped,
    // not x: x = 1 gives 7 and x = -3 gives -3.
    return s + (s + 1) * x;
}

struct LookupCase
{
    const char* what;
    double x;
    int segment;
};

class PwlTableLookup : public ::testing::TestWithParam<LookupCase>
{
};

TEST_P(PwlTableLookup, picksTheSegmentOfTheClampingRuleInBothPrecisions)
{
    const LookupCase c = GetParam();
    EXPECT_EQ(table.segmentOf(c.x), c.segment);
    EXPECT_EQ(table.evaluate(c.x), lineOf(c.segment, c.x));
    // No segment has a negative slope, so a call that left this untouched would fail the check
    // below.
    double slope = -1.0;
    EXPECT_EQ(table.evaluate(c.x, slope), lineOf(c.segment, c.x));
    EXPECT_EQ(slope, c.segment + 1.0);
    // Just below 0.5 would round to 0.5f and land in segment 2 instead of 1.
    if (static_cast<double>(static_cast<float>(c.x)) == c.x) // the float form sees the same argument
    {
        EXPECT_EQ(table.segmentOf(static_cast<float>(c.x)), c.segment);
        EXPECT_EQ(table.evaluate(static_cast<float>(c.x)), static_cast<float>(lineOf(c.segment, c.x)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    PwlTable, PwlTableLookup,
    ::testing::Values(LookupCase{"origin", 0.0, 0}, LookupCase{"onGridPoint", 0.5, 2},
                      LookupCase{"justBelowGridPoint", std::nextafter(0.5, 0.0), 1},
                      LookupCase{"insideLastSegment", 0.9, 3}, LookupCase{"belowOrigin", -3.0, 0},
                      LookupCase{"atDomainEnd", 1.0, 3}, LookupCase{"farBeyondDomainEnd", 1e6, 3},
                      LookupCase{"negativeInfinity", -std::numeric_limits<double>::infinity(), 0},
                      LookupCase{"positiveInfinity", std::numeric_limits<double>::infinity(), 3}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.what); });

TEST(PwlTable, notANumberSelectsSegmentZeroAndGivesNotANumber)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(table.segmentOf(nan), 0);
    EXPECT_EQ(table.segmentOf(static_cast<float>(nan)), 0);
    EXPECT_TRUE(std::isnan(table.evaluate(nan)));
}

TEST(PwlCurve, followsTheSameRuleAsTheTable)
{
    // The same intercept and slope pairs as in testData, without its three leading values.
    const double pairs[8] = {0.0, 1.0, 1.0, 2.0, 2.0, 3.0, 3.0, 4.0};
    const PwlCurve curve{0.0, 4.0, pairs, 4};
    for (double x : {-3.0, 0.0, std::nextafter(0.5, 0.0), 0.5, 0.9, 1.0, 1e6})
        EXPECT_EQ(curve.evaluate(x), table.evaluate(x)) << x;
    EXPECT_EQ(curve.segmentOf(std::numeric_limits<double>::quiet_NaN()), 0);
}
} // namespace
