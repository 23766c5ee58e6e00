/*
 * Checks the triode model's grid and plate current curves against a table of reference currents,
 * then checks the stored form behind them. Each curve is piecewise linear: pairs holds an
 * intercept and a slope for segment s at 2s and 2s + 1, and segment s starts at origin + s /
 * scale. The remaining tests pin the header constants, the widening from float to double, and the
 * behaviour at the low end.
 */
#include "models/TriodeModel.h"
#include "models/DeviceTables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct TriodeReference
{
    double x;
    double grid;
    double plate;
};

constexpr TriodeReference references[] = {
    {-2, 3.917e-8, 9.50e-10},  {-1, 3.919e-8, 4.184e-7}, {-0.5, 8.262e-8, 8.918e-6}, {0, 1.455e-5, 1.083e-4},
    {0.5, 1.470e-4, 5.765e-4}, {1, 3.266e-4, 1.377e-3},  {2, 7.273e-4, 3.494e-3},    {5, 2.097e-3, 1.202e-2},
    {10, 4.673e-3, 3.062e-2},  {100, 6.693e-2, 0.6840},  {400, 0.3324, 4.438},
};

// References are printed to three or four significant digits (half a unit of
// the fourth digit is 5e-4 relative; 9.50e-10 has three: 5.3e-4).
constexpr double printedDigits = 6e-4;

class TriodeModelTest : public ::testing::Test
{
protected:
    TriodeModel model;
};

TEST_F(TriodeModelTest, curvesMatchTheReferenceTable)
{
    for (const TriodeReference& r : references)
    {
        // The tolerance is relative because the currents span about ten decades; one absolute
        // bound would hide errors near cut-off.
        EXPECT_NEAR(model.gridCurve->evaluate(r.x), r.grid, r.grid * printedDigits) << "grid at " << r.x;
        EXPECT_NEAR(model.plateCurve->evaluate(r.x), r.plate, r.plate * printedDigits) << "plate at " << r.x;
    }
}

TEST_F(TriodeModelTest, headersAndInverseMuAreTheStatedConstants)
{
    EXPECT_EQ(model.invMu, 0.011507479473948479);
    EXPECT_EQ(model.gridCurve->origin, -4.0);
    EXPECT_EQ(model.gridCurve->scale, 4.95049524307251);
    EXPECT_EQ(model.gridCurve->segmentCount, 2000);
    EXPECT_EQ(model.plateCurve->origin, -9.0);
    EXPECT_EQ(model.plateCurve->scale, 4.889975547790527);
    EXPECT_EQ(model.plateCurve->segmentCount, 2000);
}

TEST_F(TriodeModelTest, curvesAreTheWidenedTables)
{
    for (int i = 0; i < 4000; ++i)
    {
        ASSERT_EQ(model.gridCurve->pairs[i], static_cast<double>(TriodeGridTable[i])) << i;
        ASSERT_EQ(model.plateCurve->pairs[i], static_cast<double>(TriodePlateTable[i])) << i;
    }
}

TEST_F(TriodeModelTest, gridCurrentNeverFallsBelowItsLeakage)
{
    EXPECT_EQ(TriodeGridTable[0], 3.917e-8f);
    EXPECT_EQ(TriodeGridTable[1], 0.0f);
    for (int s = 0; s < 2000; ++s)
    {
        const double start = -4.0 + s / model.gridCurve->scale;
        // A line that does not fall is lowest at its start, so checking that one point bounds the
        // whole segment.
        ASSERT_GE(TriodeGridTable[2 * s + 1], 0.0f) << s;
        ASSERT_GE(TriodePlateTable[2 * s + 1], 0.0f) << s;
        // Line at the segment's start, with float-rounding slack of the intercept.
        ASSERT_GE(model.gridCurve->pairs[2 * s] + model.gridCurve->pairs[2 * s + 1] * start,
                  3.917e-8f * (1 - 1e-6))
            << s;
    }
}

TEST_F(TriodeModelTest, plateCurrentIsExactlyZeroAtCutOff)
{
    EXPECT_EQ(model.plateCurve->evaluate(-9.0), 0.0);
    EXPECT_EQ(TriodePlateTable[1] * -9.0f + TriodePlateTable[0], 0.0f);
}
} // namespace
