#include "models/DeviceTables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct ReferencePoint
{
    double x;
    double expected;
};

// Reference values are printed to three or four significant digits: half a
// unit of the fourth digit is 5e-4 relative, 6e-4 covers the three-digit ones.
constexpr double printedDigits = 6e-4;

void expectReferencePoints(const PwlTable& table, std::initializer_list<ReferencePoint> points,
                           double relative)
{
    for (const ReferencePoint& p : points)
        EXPECT_NEAR(table.evaluate(p.x), p.expected, std::fabs(p.expected) * relative) << "at " << p.x;
}

TEST(DeviceTables, headersAreTheStoredSinglePrecisionValues)
{
    EXPECT_EQ(DiodeTable.origin(), -1.0f);
    EXPECT_EQ(DiodeTable.segmentCount(), 1000);
    EXPECT_EQ(DiodeTable.scale(), static_cast<float>(1000.0 / 3.0));
    EXPECT_EQ(FollowerTable.origin(), -4.0f);
    EXPECT_EQ(FollowerTable.segmentCount(), 1999);
    EXPECT_EQ(FollowerTable.scale(), static_cast<float>(1999.0 / 14.0));
}

TEST(DeviceTables, diodeFollowsTheJunctionLawAtItsReferencePoints)
{
    expectReferencePoints(
        DiodeTable,
        {{-1.0, -2.521e-9}, {0.05, 5.076e-9}, {0.5, 1.558e-4}, {0.8, 0.05718}, {1.1, 0.4253}, {2.0, 1.891}},
        printedDigits);
}

TEST(DeviceTables, diodeSlopeIsPositiveEverywhere)
{
    for (int s = 0; s < DiodeTable.segmentCount(); ++s)
        ASSERT_GT(DiodeTable.slope(s), 0.0) << s;
}

TEST(DeviceTables, followerPassesThroughItsMeasuredPoints)
{
    // The turn-on points lie on grid points and are printed to three digits
    // (half a unit of the third digit is at most 2.5e-3 relative); the
    // conduction and saturation points are printed to 1 mV.
    expectReferencePoints(FollowerTable,
                          {{-4.0, -4e-8},
                           {0.062, 2.14e-9},
                           {0.202, 2.29e-7},
                           {0.342, 1.11e-4},
                           {0.482, 7.24e-3},
                           {0.622, 0.0765}},
                          3e-3);
    for (const ReferencePoint& p :
         {ReferencePoint{6.4, 5.7270}, ReferencePoint{9.447, 8.751}, ReferencePoint{9.587, 8.889},
          ReferencePoint{9.727, 8.984}, ReferencePoint{9.839, 9.030}, ReferencePoint{10.0, 9.144}})
        EXPECT_NEAR(FollowerTable.evaluate(p.x), p.expected, 1e-3) << "at " << p.x;
}

TEST(DeviceTables, followerConductionRegionFollowsTheJunctionLawWithinThreeMillivolts)
{
    for (double y = 0.1; y < 8.6; y += 0.25)
    {
        const double x = y + 0.0245 * std::log1p(y / 1.413e-11) + 0.00331 * y;
        // dy/dx lies between 0.85 and 1 here, so 3 mV of offset along x moves y by
        // at most 3 mV; 1 mV more for the chords.
        EXPECT_NEAR(FollowerTable.evaluate(x), y, 4e-3) << "at " << x;
    }
}

TEST(DeviceTables, followerIsMonotonic)
{
    for (int s = 0; s < FollowerTable.segmentCount(); ++s)
        ASSERT_GE(FollowerTable.slope(s), 0.0) << s;
}
} // namespace
